#include "app/attached/control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "app/attached/control_session.h"
#include "platform/cli_response.h"
#include "platform/shell/thread_name.h"
#include "platform/utf8.h"

namespace vrl::attached {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Room for the clients that wait while one is served.
constexpr int kBacklog = 16;
constexpr std::size_t kReadChunk = 64 * 1024;
// After an accept that failed for want of resources, before the next try.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool ascii_alphanumeric(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct Message {
  std::string bytes;
  int error = 0;  // nonzero: the read failed with it
};

// Reads until the client's end of sending, the limit or the deadline. Past
// the limit the rest is read and dropped, so the client can finish sending
// and still read the refusal.
Message read_message(int fd, Clock::time_point deadline) {
  Message message;
  bool too_large = false;
  char chunk[kReadChunk];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {{}, errno};
    if (ready == 0) return {{}, too_large ? kReadTooLarge : ETIMEDOUT};
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return {{}, too_large ? kReadTooLarge : errno};
    if (got == 0) break;
    if (too_large) continue;
    if (message.bytes.size() + static_cast<std::size_t>(got) > kAttachedRequestLimit) {
      too_large = true;
      std::string().swap(message.bytes);
      continue;
    }
    message.bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (too_large) return {{}, kReadTooLarge};
  return message;
}

// Whatever the client does not take by the deadline is dropped with it.
void write_answer(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool peer_is_owner(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

std::string control_socket_name(std::string_view session_id) {
  std::string name = "veyra-vrl-";
  for (std::size_t pos = 0; pos < session_id.size();) {
    char32_t c = decode_utf8_at(session_id, pos);
    name += ascii_alphanumeric(c) || c == U'-' ? static_cast<char>(c) : '-';
  }
  return name + ".sock";
}

Result<fs::path> control_socket_folder(const fs::path& fallback) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && fs::path(runtime).is_absolute()) return fs::path(runtime);
  if (auto created = create_private_folder(fallback); !created) return fail(created.error());
  return fallback;
}

json::SortedJson handle_control_request(std::string_view message, std::string_view session_id,
                                        std::string_view nonce, const RelayFunction& relay) {
  auto request = parse_attached_request(message);
  if (!request) return build_cli_response("unknown", "REQUEST_INVALID", request.error());
  if (auto refused = validate_attached_request(*request, session_id, nonce)) {
    return build_cli_response(request->requestId, refused->code, refused->message);
  }
  const std::string request_id = request->requestId;
  json::SortedJson answer = relay(*request);
  if (is_cli_response(answer)) return answer;
  json::SortedJson wrapped = json::SortedJson::object();
  wrapped["schema"] = kCliResponseSchema;
  wrapped["requestId"] = request_id;
  wrapped["ok"] = true;
  wrapped["result"] = std::move(answer);
  return wrapped;
}

struct ControlSocketServer::Impl {
  fs::path path;
  std::string session_id;
  std::string nonce;
  RelayFunction relay;
  ControlSocketOptions options;
  int listen_fd = -1;
  int stop_fd = -1;
  std::thread thread;

  ~Impl() {
    if (thread.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(stop_fd, &one, sizeof one);
      thread.join();
    }
    if (listen_fd >= 0) {
      ::close(listen_fd);
      ::unlink(path.c_str());
    }
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // True when the server was asked to stop during the pause.
  bool pause(std::chrono::milliseconds length) const {
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(length.count())) > 0;
  }

  void run() {
    shell::name_current_thread("vrl-control-pipe");
    while (true) {
      pollfd polled[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(polled, 2, -1) < 0) {
        if (errno != EINTR && pause(kAcceptRetryPause)) return;
        continue;
      }
      if (polled[1].revents != 0) return;
      int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        const int error = errno;
        if (options.on_accept_failure) options.on_accept_failure(error);
        // Out of descriptors or memory: the waiting client stays queued
        // until a later try succeeds.
        if (error != EAGAIN && error != EINTR && error != ECONNABORTED && pause(kAcceptRetryPause)) return;
        continue;
      }
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) const {
    if (!peer_is_owner(client)) return;
    Message message = read_message(client, Clock::now() + options.io_deadline);
    json::SortedJson answer =
        message.error != 0
            ? build_cli_response("unknown", "REQUEST_INVALID", "pipe read failed: " + std::to_string(message.error))
            : handle_control_request(message.bytes, session_id, nonce, relay);
    std::string().swap(message.bytes);
    std::string text;
    try {
      text = json::dump_compact(answer);
    } catch (const std::exception&) {
      return;
    }
    write_answer(client, text, Clock::now() + options.io_deadline);
    ::shutdown(client, SHUT_RDWR);
  }
};

ControlSocketServer::ControlSocketServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ControlSocketServer::~ControlSocketServer() = default;

const fs::path& ControlSocketServer::path() const { return impl_->path; }

Result<std::unique_ptr<ControlSocketServer>> ControlSocketServer::start(const fs::path& socket_path,
                                                                        std::string session_id, std::string nonce,
                                                                        RelayFunction relay,
                                                                        ControlSocketOptions options) {
  const std::string prefix = "start named pipe server: ";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.native().size() >= sizeof address.sun_path) {
    return fail(prefix + "the control socket path " + socket_path.string() + " is longer than " +
                std::to_string(sizeof address.sun_path - 1) + " bytes");
  }
  socket_path.native().copy(address.sun_path, socket_path.native().size());

  auto impl = std::make_unique<Impl>();
  impl->path = socket_path;
  impl->session_id = std::move(session_id);
  impl->nonce = std::move(nonce);
  impl->relay = std::move(relay);
  impl->options = std::move(options);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(prefix + system_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(prefix + socket_path.string() + ": " + system_text(error));
  }
  impl->listen_fd = fd;  // from here on the destructor removes the socket file
  // Nobody can connect before listen(); the folder admits the owner alone.
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
    return fail(prefix + socket_path.string() + ": " + system_text(errno));
  }
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (impl->stop_fd < 0) return fail(prefix + system_text(errno));
  try {
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->run(); });
  } catch (const std::system_error& failure) {
    return fail(prefix + failure.what());
  }
  return std::unique_ptr<ControlSocketServer>(new ControlSocketServer(std::move(impl)));
}

}  // namespace vrl::attached
