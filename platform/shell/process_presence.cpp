/*
 * Probes an id with signal 0, which delivers nothing; ids below 1 would address process groups.
 */
#include "platform/shell/process_presence.h"

#include <signal.h>

#include <cerrno>

namespace vrl::shell {

bool process_is_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace vrl::shell
