/*
 * Holds the whole help text as one literal, which print_usage writes unchanged to standard output.
 * Nothing in it is derived from the command table, so a command added to or renamed in
 * diagnostic_commands has to be changed here by hand as well.
 */
#include "diagnostics/cli_usage.h"

namespace vrl::diagnostics {

std::string diagnostics_usage() {
  // Adjacent literals join into one string, so every line carries its own line feed; print_usage
  // adds none after the last. The statuses 0, 2 and 3 repeat kExitOk, kExitFailureEnvelope and
  // kExitNoEnvelope of diagnostics_main.cpp and must change with them. The host mode is listed
  // without --json because diagnostics_main takes that word before any command is looked up.
  return "Usage: vrl_diagnostics COMMAND --json [options]\n"
         "       vrl_diagnostics host\n"
         "\n"
         "Runs one worldgen command without a window and prints its answer as one line of JSON;\n"
         "exits with 0 when the answer is ok, 2 when it is not, 3 when none could be written.\n"
         "\n"
         "  profile inspect --json --profile P --source KEY... [--seed S] [--dimension D]\n"
         "                  [--include-payload]\n"
         "      the profile's summary and its preview stack's climate router\n"
         "  terrain export --json --profile P --source KEY... --min-x X --min-z Z --max-x X --max-z Z\n"
         "                 --step S --output FILE [--format json|binary] [--biomes on|off] [--sea-level Y]\n"
         "                 [--force] [--seed S] [--dimension D] [--threads T]\n"
         "      samples the rectangle into a terrain fixture file\n"
         "  analytics region --json --profile P --source KEY... --grid-size N --min-x X --min-z Z\n"
         "                   --max-x X --max-z Z [--top-n N] [--sea-level Y] [--level-max-y Y]\n"
         "                   [--seed S] [--dimension D] [--threads T]\n"
         "      the region metrics of the profile's preview stack\n"
         "  probe --json --profile P --source KEY... (--kind K --resource R --pointer /P --value V |\n"
         "        --override JSON...) --min-x X --min-z Z --max-x X --max-z Z --grid-size N\n"
         "        [--target-biome B] [--seed S] [--dimension D] [--threads T]\n"
         "      the region metrics with numeric controls overridden, against the stack's own\n"
         "  learning runs --json --db FILE [--profile-key K] [--target-biome B]\n"
         "  learning run --json --db FILE --run-id R [--target-biome B]\n"
         "      the runs of a learning database, or one run\n"
         "  host\n"
         "      the headless host: one JSON request a line on standard input, one answer a line\n"
         "  -h, --help\n"
         "      print this help and exit\n";
}

}  // namespace vrl::diagnostics
