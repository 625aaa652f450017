/*
 * Hands the process arguments to run_application; if that returns, the exit status is 0.
 */
#include "app/run_application.h"

int main(int argc, char** argv) { vrl::app::run_application(argc, argv); }
