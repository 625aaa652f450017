/*
 * Serves requests in a single loop: a line is read, parsed, dispatched and answered before the
 * next one is read. The sampling service is started once and shared by all requests. A request
 * that cannot be parsed becomes a reply, while a failed read or write returns from the loop and
 * ends the host.
 */
#include "diagnostics/headless_host.h"

#include <cerrno>
#include <cstring>

#include "diagnostics/host_dispatch.h"
#include "diagnostics/host_line_reader.h"
#include "diagnostics/host_request.h"
#include "platform/utf8.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::diagnostics {
namespace {

constexpr char kUnknownRequestId[] = "unknown";

// Used when no request could be parsed, so there is no id of its own to answer with.
HostReply invalid_request(std::string message) {
  return HostReply{CliResponse{kUnknownRequestId, false, std::nullopt, CliError{"REQUEST_INVALID", std::move(message)}},
                   false};
}

// A failure that left errno at 0 is named as an I/O error instead of a success text.
std::string system_cause() { return std::strerror(errno != 0 ? errno : EIO); }

Status write_reply(std::FILE* output, const CliResponse& response) {
  auto text = serialize_cli_response_sorted(response);
  if (!text) return fail("write host response: " + text.error());
  // Cleared so that a leftover error from earlier work is not reported as the cause.
  errno = 0;
  if (std::fwrite(text->data(), 1, text->size(), output) != text->size()) {
    return fail("write host response: " + system_cause());
  }
  if (std::fputc('\n', output) == EOF) return fail("write host newline: " + system_cause());
  // Flushed for each reply, since a client waiting for its answer before sending more would
  // otherwise stall on buffered output.
  if (std::fflush(output) != 0) return fail("flush host response: " + system_cause());
  return {};
}

}  // namespace

Status run_headless_host(std::FILE* input, std::FILE* output, const json::ParseLimits& limits) {
  auto service = wg::spawn_sampler_threads(wg::sampler_thread_count());
  if (!service) return fail(service.error());
  // The input is this host's alone while it runs.
  flockfile(input);
  // Releases the lock on every return below. read_host_line relies on the lock, as it reads with
  // getc_unlocked.
  struct Unlock {
    std::FILE* file;
    ~Unlock() { funlockfile(file); }
  } unlock{input};

  while (true) {
    auto line = read_host_line(input, limits.max_bytes);
    if (!line) return fail("read host request: " + line.error());
    HostReply reply;
    switch (line->kind) {
      case HostLine::Kind::end:
        return {};
      case HostLine::Kind::too_long:
        reply = invalid_request("request line of " + std::to_string(line->length) + " bytes exceeds the limit of " +
                                std::to_string(limits.max_bytes) + " bytes");
        break;
      case HostLine::Kind::line: {
        // A blank line gets no reply, so replies can be fewer than lines.
        if (trim_unicode_white_space(line->text).empty()) continue;
        auto request = parse_host_request(line->text, limits);
        reply = request ? dispatch_host_command(*service, std::move(*request)) : invalid_request(request.error());
        break;
      }
    }
    if (auto written = write_reply(output, reply.response); !written) return written;
    // Tested after the write, so the shutdown request still gets its answer.
    if (reply.shutdown) return {};
  }
}

}  // namespace vrl::diagnostics
