#include "platform/shell/loopback_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/blocking_queue.h"
#include "platform/shell/launch_token.h"
#include "platform/shell/request_gate.h"
#include "platform/shell/request_guard.h"
#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Enough request threads for a page's parallel tile requests and its event
// stream, each named "vrl-http-{n}". A thread takes a connection only once
// its request head is complete (see RequestGate).
constexpr std::size_t kRequestThreads = 24;
// A comment line this often lets a stream notice a page that went away.
constexpr std::chrono::seconds kKeepAliveEvery{15};
// A single read or write that makes no progress for this long ends the connection.
constexpr std::chrono::seconds kSocketTimeout{5};
// Bytes taken from the socket at a time.
constexpr std::size_t kReadChunkBytes = 64u * 1024u;
// Chunk sizes and their line ends around a chunked body.
constexpr std::size_t kChunkFramingBytes = 64u * 1024u;
// The page and its replies: scripts only from this address, never inside a frame.
constexpr const char* kContentSecurityPolicy = "script-src 'self'; frame-ancestors 'none'";

class NamedRequestThreads : public httplib::TaskQueue {
 public:
  explicit NamedRequestThreads(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, i] {
        name_current_thread("vrl-http-" + std::to_string(i));
        run();
      });
    }
  }

  void enqueue(std::function<void()> fn) override { jobs_.push(std::move(fn)); }

  ~NamedRequestThreads() override { shutdown(); }

  // Runs what is queued, then ends the threads; a second call does nothing.
  void shutdown() override {
    jobs_.close();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  void run() {
    while (auto job = jobs_.pop()) (*job)();
  }

  BlockingQueue<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
};

// Set on a request thread when a reply must end its connection: a refused
// request leaves its body unread, so the next bytes are not a request.
thread_local bool t_close_after_reply = false;

void refuse(httplib::Response& res, const char* why, int status = 403) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(why, "text/plain; charset=utf-8");
  t_close_after_reply = true;
}

// A missing or wrong token has its own status, so the page can tell the
// user to open the printed address instead of waiting for an answer.
void refuse_token(httplib::Response& res) {
  res.set_header("WWW-Authenticate", "X-VRL-Token");
  refuse(res, "Missing or wrong token", 401);
}

// One request of a connection whose head the gate has received: the bytes
// already read come first, then the socket, within the body's byte and time
// budget. Anything read past this request stays for the next one.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(int fd, std::string received, const RequestLimits& limits)
      : fd_(fd),
        buffer_(std::move(received)),
        budget_(limits.max_head_bytes + limits.max_body_bytes + kChunkFramingBytes),
        deadline_(Clock::now() + limits.body_time) {}

  bool is_readable() const override { return pos_ < buffer_.size() || wait_for(POLLIN); }
  bool is_writable() const override { return wait_for(POLLOUT); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (pos_ == buffer_.size() && !fill()) return -1;
    const std::size_t n = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      if (!wait_for(POLLOUT)) return -1;
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return -1;
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // True when a read ran out of budget or time, or the client closed:
  // the connection is of no further use.
  bool failed() const { return failed_; }
  // What was read past the request just answered.
  std::string unread() const { return buffer_.substr(pos_); }

 private:
  bool wait_for(short events) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        (events == POLLIN ? std::min(deadline_ - Clock::now(), Clock::duration(kSocketTimeout))
                          : Clock::duration(kSocketTimeout)));
    if (left.count() <= 0) return false;
    pollfd p{fd_, events, 0};
    int n;
    do n = ::poll(&p, 1, static_cast<int>(left.count()));
    while (n < 0 && errno == EINTR);
    return n > 0;
  }

  bool fill() {
    buffer_.clear();
    pos_ = 0;
    if (received_ >= budget_ || !wait_for(POLLIN)) {
      failed_ = true;
      return false;
    }
    // Straight into the buffer: a body of hundreds of megabytes is copied once less.
    buffer_.resize(std::min(kReadChunkBytes, budget_ - received_));
    ssize_t n;
    do n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      buffer_.clear();
      failed_ = true;
      return false;
    }
    received_ += static_cast<std::size_t>(n);
    buffer_.resize(static_cast<std::size_t>(n));
    return true;
  }

  template <class Query>
  void address_of(Query query, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (query(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(addr.sin_port);
  }

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t received_ = 0;
  std::size_t budget_;
  Clock::time_point deadline_;
  bool failed_ = false;
};

// A large body's reserved buffer asks for huge pages. Each first touch of a
// 4 KiB page is a fault, and in a virtual machine a costly one: a 150 MB
// body is 37,000 of them, seconds of the save; in 2 MiB pages it is 75.
// Only the whole huge pages inside the buffer are advised; advice the
// system does not take changes nothing.
void advise_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Runs each callback at once on the caller's thread: the accept loop only
// hands connections to the gate, which is quick.
class AtOnce : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// httplib's server with its connections taken over: each waits in the gate
// for its head, then one request is answered on a request thread, then the
// connection goes back to the gate unless it is done.
class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(const RequestLimits& limits)
      : limits_(limits),
        gate_(limits, [this](int fd, std::string received) {
          requests_.enqueue([this, fd, received = std::move(received)]() mutable {
            answer_one(fd, std::move(received));
          });
        }) {
    new_task_queue = [] { return new AtOnce; };
  }

  void stop_all() {
    stop();
    gate_.stop();
  }

  // Waits for the requests in flight.
  void join_requests() { requests_.shutdown(); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // A reply is written as its head and then its body: without this, the
    // body waits for the client's delayed acknowledgement of the head.
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    gate_.admit(sock);
    return true;
  }

  void answer_one(int fd, std::string received) {
    GuardedStream stream(fd, std::move(received), limits_);
    t_close_after_reply = false;
    bool closed_by_client = false;
    const bool answered = process_request(stream, false, closed_by_client, nullptr);
    if (answered && !closed_by_client && !t_close_after_reply && !stream.failed() && is_running()) {
      gate_.admit(fd, stream.unread());
    } else {
      close_connection(fd);
    }
  }

  RequestLimits limits_;
  NamedRequestThreads requests_{kRequestThreads};
  RequestGate gate_;
};

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);  // httplib compares header names without case
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

// The Content-Length a request states; 0 when absent or not a number.
std::size_t stated_length(const httplib::Request& req) {
  const std::string_view text = header(req, "Content-Length").value_or("");
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

}  // namespace

struct LoopbackServer::Impl {
  BridgeRoutes routes;
  EventHub& events;
  std::string token;
  int port = 0;
  std::thread listener;
  std::atomic<bool> listening_ended{false};

  RequestLimits limits;
  GuardedServer server;

  Impl(BridgeRoutes r, EventHub& e, std::string t, const RequestLimits& l)
      : routes(std::move(r)), events(e), token(std::move(t)), limits(l), server(limits) {}

  // Host and Origin for every request, the token where one is needed. The
  // body of a refused command is never read.
  bool refused(const httplib::Request& req, httplib::Response& res) const {
    // A second copy of a checked header could say something else to a proxy
    // or to a later reader than to this check.
    for (const char* name : {"Host", "Origin", "X-VRL-Token"}) {
      if (req.get_header_value_count(name) > 1) {
        refuse(res, "Header sent twice");
        return true;
      }
    }
    if (req.get_param_value_count("token") > 1) {
      refuse(res, "Header sent twice");
      return true;
    }
    if (!host_allowed(header(req, "Host").value_or(""), port)) {
      refuse(res, "Host not allowed");
      return true;
    }
    if (!origin_allowed(header(req, "Origin"), port)) {
      refuse(res, "Origin not allowed");
      return true;
    }
    if (req.path.starts_with("/invoke/")) {
      if (!token_matches(token, header(req, "X-VRL-Token").value_or(""))) {
        refuse_token(res);
        return true;
      }
    } else if (req.path == "/events") {
      if (!token_matches(token, req.get_param_value("token"))) {
        refuse_token(res);
        return true;
      }
    }
    return false;
  }

  void install_routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Replies never leave this machine, and the library compresses at its
      // highest setting on every request (hundreds of milliseconds for the
      // page script): asking for no encoding keeps replies as they are.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      return refused(req, res) ? httplib::Server::HandlerResponse::Handled
                               : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(R"(/invoke/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& read_content) {
      // Read here rather than into req.body: a stated length is reserved
      // once instead of grown by doubling, and the body is handed over, not
      // copied. The library has already refused a length past the limit.
      std::string body;
      body.reserve(std::min(stated_length(req), limits.max_body_bytes));
      advise_huge_pages(body);
      const bool read = read_content([&body](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
      });
      if (!read) {
        // The library set the status (400, or 413 past the limit).
        t_close_after_reply = true;
        return;
      }
      BridgeReply reply = routes.invoke(req.matches[1].str(), std::move(body));
      res.status = reply.status;
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::move(reply.body), reply.content_type.c_str());
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto stream = events.subscribe();
      res.set_header("Cache-Control", "no-cache");
      res.set_chunked_content_provider(
          "text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
            auto block = stream->next(kKeepAliveEvery);
            if (stream->closed()) {
              sink.done();
              return true;
            }
            const std::string text = block ? *block : std::string(": keep-alive\n\n");
            return sink.write(text.data(), text.size());
          });
    });
    server.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = req.matches[1].str();
      if (path.empty()) path = "index.html";
      auto asset = routes.asset(path);
      if (!asset) {
        res.status = 404;
        res.set_content("Not found", "text/plain; charset=utf-8");
        return;
      }
      res.set_content(asset->bytes.data(), asset->bytes.size(),
                      std::string(asset->content_type).c_str());
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content("Internal error", "text/plain; charset=utf-8");
        });
    server.set_payload_max_length(limits.max_body_bytes);
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Content-Security-Policy", kContentSecurityPolicy}});
  }
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::bind(BridgeRoutes routes, EventHub& events,
                                                            std::string token, int preferred_port,
                                                            RequestLimits limits) {
  auto impl = std::make_unique<Impl>(std::move(routes), events, std::move(token), limits);
  impl->install_routes();
  // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would
  // let a second program of the same user listen on the same fixed port and
  // take half of this one's connections.
  impl->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = -1;
  if (preferred_port > 0 && impl->server.bind_to_port("127.0.0.1", preferred_port)) port = preferred_port;
  if (port <= 0) port = impl->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("could not listen on 127.0.0.1");
  impl->port = port;
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::~LoopbackServer() {
  stop();
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->server.join_requests();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::page_address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

void LoopbackServer::start() {
  if (impl_->listener.joinable()) return;
  impl_->listener = std::thread([impl = impl_.get()] {
    name_current_thread("vrl-http-listen");
    impl->server.listen_after_bind();
    impl->listening_ended = true;
  });
  // A stop before the accept loop runs would be lost; wait until it does.
  while (!impl_->server.is_running() && !impl_->listening_ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LoopbackServer::stop() {
  impl_->events.close();
  impl_->server.stop_all();
}

}  // namespace vrl::shell
