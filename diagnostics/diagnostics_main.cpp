#include "diagnostics/diagnostics_main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "diagnostics/cli_usage.h"
#include "diagnostics/command_dispatch.h"
#include "diagnostics/headless_host.h"

namespace vrl::diagnostics {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailureEnvelope = 2;
constexpr int kExitNoEnvelope = 3;

void write_error_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int run_host() {
  // A reader that went away is a failed write, answered with exit code 3,
  // not a signal that ends the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  auto hosted = run_headless_host(stdin, stdout);
  if (hosted) return kExitOk;
  write_error_line("VRL headless host failed: " + hosted.error());
  return kExitNoEnvelope;
}

int run_command(const std::vector<std::string>& arguments) {
  const CliResponse response = run_diagnostic_command(arguments);
  auto text = serialize_cli_response_record(response);
  if (!text) {
    write_error_line("could not serialize VRL diagnostic response: " + text.error());
    return kExitNoEnvelope;
  }
  text->push_back('\n');
  // A line that never reached its reader must not read as success.
  if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() || std::fflush(stdout) != 0) {
    write_error_line(std::string("could not write VRL diagnostic response: ") + std::strerror(errno));
    return kExitNoEnvelope;
  }
  return response.ok ? kExitOk : kExitFailureEnvelope;
}

int print_usage() {
  const std::string usage = diagnostics_usage();
  if (std::fwrite(usage.data(), 1, usage.size(), stdout) != usage.size() || std::fflush(stdout) != 0) {
    write_error_line(std::string("could not write the usage: ") + std::strerror(errno));
    return kExitNoEnvelope;
  }
  return kExitOk;
}

}  // namespace

int diagnostics_main(const std::vector<std::string>& arguments) {
  if (!arguments.empty() && arguments.front() == "host") return run_host();
  // Help in place of a command word, as the desktop program takes it.
  if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) return print_usage();
  return run_command(arguments);
}

}  // namespace vrl::diagnostics
