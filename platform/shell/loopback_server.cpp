#include "platform/shell/loopback_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/blocking_queue.h"
#include "platform/shell/body_budget.h"
#include "platform/shell/connection_watch.h"
#include "platform/shell/idle_event_streams.h"
#include "platform/shell/launch_token.h"
#include "platform/shell/reply_headers.h"
#include "platform/shell/request_guard.h"
#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {

// Commands run here, each thread named "vrl-http-{n}": a command's
// connection is suspended until its reply is ready, so a slow command holds
// neither the library's loop nor any other connection. An event stream with
// nothing to send holds none of them (IdleEventStreams).
constexpr std::size_t kRequestThreads = 24;
// Connections past their head (requests in flight, event streams) on top of
// those waiting for one.
constexpr std::size_t kBusyConnections = 64;
// What of a reply the system holds for a connection's client at once (it
// doubles this for its own records). Left to itself it grows this to 4 MiB,
// which a client that asks and never reads holds for nothing and which the
// loop spends its time copying: in every place, over a gigabyte of the
// machine's network memory. A client that reads takes a larger reply over
// more turns.
constexpr int kReplyBuffer = 256 * 1024;
// The longest the loop sleeps with nothing to do.
constexpr int kLongestWaitMs = 60'000;
constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kTooManyBodies = "Too many request bodies at once";

class NamedRequestThreads {
 public:
  explicit NamedRequestThreads(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, i] {
        name_current_thread("vrl-http-" + std::to_string(i));
        while (auto job = jobs_.pop()) (*job)();
      });
    }
  }
  ~NamedRequestThreads() { shutdown(); }
  NamedRequestThreads(const NamedRequestThreads&) = delete;
  NamedRequestThreads& operator=(const NamedRequestThreads&) = delete;

  // False once shut down.
  bool enqueue(std::function<void()> job) { return jobs_.push(std::move(job)); }

  // Runs what is queued, then ends the threads; a second call does nothing.
  void shutdown() {
    jobs_.close();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  BlockingQueue<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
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

// How many values of one name a request carries (names compared without case).
std::size_t count_values(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
  struct Count {
    const char* name;
    std::size_t n;
  } count{name, 0};
  MHD_get_connection_values(
      connection, kind,
      [](void* cls, MHD_ValueKind, const char* key, const char*) {
        auto& c = *static_cast<Count*>(cls);
        if (::strcasecmp(key, c.name) == 0) ++c.n;
        return MHD_YES;
      },
      &count);
  return count.n;
}

std::optional<std::string_view> value_of(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
  if (const char* value = MHD_lookup_connection_value(connection, kind, name)) return std::string_view(value);
  // A query argument without "=" is there with no value.
  if (count_values(connection, kind, name) > 0) return std::string_view();
  return std::nullopt;
}

// The name a page gives its event stream (a UUID), so one event can be
// sent to that page alone: at most 64 letters, digits and hyphens.
bool page_name_allowed(std::string_view page) {
  return page.size() <= 64 && std::ranges::all_of(page, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
         });
}

enum class Route { command, events, asset };

// One request, from its head until the library reports it done. While a
// command's connection is suspended, a request thread owns it; while an event
// stream's is, it waits in IdleEventStreams on the loop thread.
struct Request {
  explicit Request(BodyBudget& bodies) : share(bodies) {}

  Route route = Route::asset;
  MHD_Connection* connection = nullptr;
  LoopbackServer::Impl* server = nullptr;
  // The library's loop has no wake-up of its own here: this one.
  int wake_fd = -1;
  std::string path;
  // A command's body as it arrives, its part of all bodies held at once,
  // and its reply.
  std::string body;
  BodyBudget::Share share;
  // Set when the body is refused as it arrives (static text).
  int refused_status = 0;
  std::string_view refused_why;
  BridgeReply reply;
  std::atomic<bool> replied{false};
  // An event stream's subscription, its connection's socket and the text
  // not yet handed over.
  std::shared_ptr<EventStream> stream;
  int fd = -1;
  std::string pending;
  bool stream_ended = false;
};

// From a request thread: the connection takes its request up again on the
// library's next turn, which this brings about. The request is not read once
// resumed: a turn already under way may answer it and free it.
void resume(Request& request) {
  const int wake_fd = request.wake_fd;
  MHD_resume_connection(request.connection);
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
}

MHD_Result queue(MHD_Connection* connection, int status, MHD_Response* response) {
  for (const ReplyHeader& header : kSecurityHeaders) MHD_add_response_header(response, header.name, header.value);
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued;
}

// `bytes` must outlive the reply: static text, a carried file, or a reply
// the request owns.
MHD_Response* response_for(std::string_view bytes, const char* content_type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(bytes.size(), const_cast<char*>(bytes.data()), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, "Content-Type", content_type);
  return response;
}

// A refused request is answered from its head and its connection closed:
// its body, if any, is never read, and runs nothing.
MHD_Result refuse(MHD_Connection* connection, int status, std::string_view why) {
  MHD_Response* response = response_for(why, kPlainText);
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_add_response_header(response, "Connection", "close");
  // A missing or wrong token has its own status, so the page can tell the
  // user to open the printed address instead of waiting for an answer.
  if (status == 401) MHD_add_response_header(response, "WWW-Authenticate", "X-VRL-Token");
  return queue(connection, status, response);
}

// The body's framing from the head: one stated length or chunks, never
// both, never another coding; a reader could take anything else two ways.
bool framing_is_plain(MHD_Connection* connection) {
  const std::size_t lengths = count_values(connection, MHD_HEADER_KIND, "Content-Length");
  const std::size_t codings = count_values(connection, MHD_HEADER_KIND, "Transfer-Encoding");
  if (lengths > 1 || codings > 1) return false;
  if (codings == 0) return true;
  return lengths == 0 &&
         ::strcasecmp(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding"), "chunked") == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The library decodes "%HH" in the path and the query before the handler
// sees them, which then end at the first NUL: "/invoke/load_vrl_settings%00"
// would name load_vrl_settings. Every other escape is decoded as the library
// does; "%00" stays as it came, so that path names no command and no file.
std::size_t unescape_keeping_nul(void*, MHD_Connection*, char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    const int high = in[0] == '%' ? hex_value(in[1]) : -1;
    const int low = high >= 0 ? hex_value(in[2]) : -1;
    if (low >= 0 && high * 16 + low != 0) {
      *out++ = static_cast<char>(high * 16 + low);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return static_cast<std::size_t>(out - text);
}

// A listening socket on 127.0.0.1:`port` (0: one the system picks), or -1.
// SO_REUSEADDR only: SO_REUSEPORT would let a second program of the same
// user listen on the same fixed port and take half of this one's connections.
// A connection is handed over only once its client has sent a byte, or
// `silent_for` has passed: a flood of connections that send nothing holds
// none of the places kept for those waiting for their head, so it cannot
// push out a client that connects and sends a moment later.
int listen_on(int port, std::chrono::milliseconds silent_for) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const int seconds =
      static_cast<int>(std::max<long long>(std::chrono::ceil<std::chrono::seconds>(silent_for).count(), 1));
  ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The connections the bridge serves at once.
std::size_t places_for(const RequestLimits& limits) {
  return std::max<std::size_t>(limits.max_waiting_connections, 1) + kBusyConnections;
}

int port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

}  // namespace

struct LoopbackServer::Impl {
  BridgeRoutes routes;
  EventHub& events;
  std::string token;
  RequestLimits limits;
  int port = 0;
  int wake_fd = -1;
  MHD_Daemon* daemon = nullptr;
  std::thread loop;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> ending{false};
  NamedRequestThreads requests{kRequestThreads};
  // The loop thread's alone, as is everything the library calls back.
  ConnectionWatch watch;
  IdleEventStreams idle;
  // A connection closed since the loop last waited (see wait_ms).
  bool closed_in_turn = false;
  BodyBudget bodies;
  bool stopped = false;
  // Event streams not yet ended, so the exit can let them hand over their
  // last events.
  std::mutex streams_mutex;
  std::condition_variable streams_ended;
  int open_streams = 0;

  Impl(BridgeRoutes r, EventHub& e, std::string t, const RequestLimits& l)
      : routes(std::move(r)),
        events(e),
        token(std::move(t)),
        limits(l),
        wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        watch(l, places_for(l)),
        idle(wake_fd),
        bodies(l.max_bodies_bytes) {}
  ~Impl() {
    if (daemon != nullptr) MHD_stop_daemon(daemon);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  // The library's loop on our own thread: it and the watch beside it never race.
  void run_loop() {
    name_current_thread("vrl-http-listen");
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    pollfd polled[3] = {
        {info != nullptr ? info->epoll_fd : -1, POLLIN, 0}, {wake_fd, POLLIN, 0}, {idle.hangups_fd(), POLLIN, 0}};
    while (!ending) {
      if (stop_requested && !stopped) {
        // No new connection, and none that waits gets to send a request.
        const MHD_socket listening = MHD_quiesce_daemon(daemon);
        if (listening != MHD_INVALID_SOCKET) ::close(listening);
        watch.drop_waiting();
        stopped = true;
      }
      const bool polled_any = ::poll(polled, 3, wait_ms()) > 0;
      if (polled_any && polled[1].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
      }
      resume_due_streams(polled_any && polled[2].revents != 0);
      MHD_run(daemon);
      watch.enforce();
    }
    // The library may not stop with a connection suspended: the streams
    // still waiting hand over what is queued and end on the last turn.
    for (void* key : idle.take_all()) MHD_resume_connection(static_cast<Request*>(key)->connection);
    MHD_run(daemon);  // the replies of the last requests
  }

  // Event streams that have something to do take up their connections
  // again, which the library's turn right after this one serves.
  void resume_due_streams(bool hangups_readable) {
    for (const auto& [key, why] : idle.take_due(IdleEventStreams::Clock::now(), hangups_readable)) {
      auto& request = *static_cast<Request*>(key);
      switch (why) {
        case IdleEventStreams::Due::ready:
          break;  // read_events takes the block, or ends a closed stream
        case IdleEventStreams::Due::keep_alive:
          request.pending = ": keep-alive\n\n";
          break;
        case IdleEventStreams::Due::hung_up:
          request.stream_ended = true;
          break;
      }
      MHD_resume_connection(request.connection);
    }
  }

  int wait_ms() {
    // At its limit the library leaves its listening socket out of what it
    // waits on, and takes it up again only at the start of a turn after a
    // connection has closed: that turn comes at once, or a client waiting
    // to be taken would wait for some other event.
    if (std::exchange(closed_in_turn, false)) return 0;
    long long wait = kLongestWaitMs;
    MHD_UNSIGNED_LONG_LONG library_ms = 0;
    if (MHD_get_timeout(daemon, &library_ms) == MHD_YES) {
      wait = std::min<long long>(wait,
                                 static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(library_ms, kLongestWaitMs)));
    }
    for (const auto next : {watch.next_deadline(), idle.next_keep_alive()}) {
      if (!next) continue;
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(*next - ConnectionWatch::Clock::now()).count();
      wait = std::min<long long>(wait, std::max<long long>(until, 0));
    }
    return static_cast<int>(wait);
  }

  // The head's lines, Host and Origin for every request, the token where one
  // is needed, then the route and the body's framing and size: all from the
  // head, before a byte of the body is read.
  MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, void** state) {
    // The head is the bridge's from here: refused, answered, or its body read.
    watch.request_began(connection);
    if (stop_requested) return refuse(connection, 503, "Stopping");
    // Its lines, the request line included; the library bounds only their bytes.
    if (static_cast<std::size_t>(MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr)) + 1 >
        limits.max_head_lines) {
      return refuse(connection, 431, "");
    }
    // A second copy of a checked header could say something else to a proxy
    // or to a later reader than to this check.
    for (const char* name : {"Host", "Origin", "X-VRL-Token"}) {
      if (count_values(connection, MHD_HEADER_KIND, name) > 1) return refuse(connection, 403, "Header sent twice");
    }
    if (count_values(connection, MHD_GET_ARGUMENT_KIND, "token") > 1) {
      return refuse(connection, 403, "Header sent twice");
    }
    if (!host_allowed(value_of(connection, MHD_HEADER_KIND, "Host").value_or(""), port)) {
      return refuse(connection, 403, "Host not allowed");
    }
    if (!origin_allowed(value_of(connection, MHD_HEADER_KIND, "Origin"), port)) {
      return refuse(connection, 403, "Origin not allowed");
    }
    const std::string_view path = url;
    if (path.starts_with("/invoke/")) {
      if (!token_matches(token, value_of(connection, MHD_HEADER_KIND, "X-VRL-Token").value_or(""))) {
        return refuse(connection, 401, "Missing or wrong token");
      }
      watch.carries_token(connection);
    } else if (path == "/events") {
      if (!token_matches(token, value_of(connection, MHD_GET_ARGUMENT_KIND, "token").value_or(""))) {
        return refuse(connection, 401, "Missing or wrong token");
      }
      watch.carries_token(connection);
    }
    if (!framing_is_plain(connection)) return refuse(connection, 400, "Ambiguous body framing");
    const char* stated = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
    const bool chunked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr;
    // A length that is no number never gets here (refuse_unreadable_lengths).
    const std::uint64_t length = stated != nullptr ? read_body_length(stated).value_or(0) : 0;

    auto request = std::make_unique<Request>(bodies);
    request->connection = connection;
    request->server = this;
    request->wake_fd = wake_fd;
    const bool get = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
    if (std::strcmp(method, "POST") == 0 && path.starts_with("/invoke/") && path.size() > 8 &&
        path.find('/', 8) == std::string_view::npos) {
      request->route = Route::command;
      request->path = path.substr(8);
    } else if (get && length == 0 && !chunked) {
      request->route = path == "/events" ? Route::events : Route::asset;
      request->path = path == "/" ? "index.html" : path.substr(1);
    } else {
      return refuse(connection, 404, "Not found");  // no such command, or a body where none is taken
    }

    if (chunked) {
      watch.reading_body(connection, limits.max_body_bytes);  // the most it may be
    } else if (length > 0) {
      if (length > limits.max_body_bytes) return refuse(connection, 413, "Body too large");
      if (!request->share.hold(length)) return refuse(connection, 503, kTooManyBodies);
      // Reserved once rather than grown by doubling, then handed over.
      request->body.reserve(static_cast<std::size_t>(length));
      advise_huge_pages(request->body);
      watch.reading_body(connection, length);
    } else {
      watch.busy(connection);
    }
    *state = request.release();
    return MHD_YES;
  }

  void take_body(Request& request, const char* data, std::size_t size) const {
    if (request.refused_status != 0) return;
    const std::size_t needed = request.body.size() + size;
    if (needed > limits.max_body_bytes) return refuse_body(request, 413, "Body too large");
    if (needed > request.body.capacity()) {
      // A chunked body grows by doubling, its share with it.
      const std::size_t grown = std::min(std::max(needed, 2 * request.body.capacity()), limits.max_body_bytes);
      if (!request.share.hold(grown)) return refuse_body(request, 503, kTooManyBodies);
      request.body.reserve(grown);
    }
    request.body.append(data, size);
  }

  // The rest of a chunked body past a limit is read past, unkept, within the
  // body's time, and then answered: the library answers only once a request
  // is in. What was kept goes at once.
  static void refuse_body(Request& request, int status, std::string_view why) {
    request.refused_status = status;
    request.refused_why = why;
    std::string().swap(request.body);
    request.share.hold(0);
  }

  MHD_Result answer_command(Request& request) {
    if (request.replied) {
      MHD_Response* response = response_for(request.reply.body, request.reply.content_type.c_str());
      MHD_add_response_header(response, "Cache-Control", "no-store");
      return queue(request.connection, request.reply.status, response);
    }
    if (request.refused_status != 0) return refuse(request.connection, request.refused_status, request.refused_why);
    watch.busy(request.connection);
    MHD_suspend_connection(request.connection);
    Request* r = &request;
    const bool queued = requests.enqueue([this, r] {
      r->reply = routes.invoke(r->path, std::move(r->body));
      r->replied = true;
      resume(*r);
    });
    if (!queued) {
      r->reply = BridgeReply{503, kPlainText, "Stopping"};
      r->replied = true;
      resume(*r);
    }
    return MHD_YES;
  }

  MHD_Result answer_get(Request& request) {
    if (request.route == Route::events) {
      auto page = value_of(request.connection, MHD_GET_ARGUMENT_KIND, "page").value_or("");
      if (!page_name_allowed(page)) return queue(request.connection, 400, response_for("Bad page name", kPlainText));
      const MHD_ConnectionInfo* socket = MHD_get_connection_info(request.connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (socket == nullptr) return queue(request.connection, 500, response_for("No connection", kPlainText));
      request.fd = socket->connect_fd;
      request.stream = events.subscribe(std::string(page), idle.notifier());
      {
        std::lock_guard lock(streams_mutex);
        ++open_streams;
      }
      MHD_Response* response =
          MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Impl::read_events, &request, nullptr);
      MHD_add_response_header(response, "Content-Type", "text/event-stream");
      MHD_add_response_header(response, "Cache-Control", "no-cache");
      return queue(request.connection, 200, response);
    }
    auto asset = routes.asset(request.path);
    if (!asset) return queue(request.connection, 404, response_for("Not found", kPlainText));
    return queue(request.connection, 200, response_for(asset->bytes, std::string(asset->content_type).c_str()));
  }

  // The event stream's text. When there is none, the connection is
  // suspended and its stream waits beside the loop, at no thread's cost,
  // until it has something to do.
  static ssize_t read_events(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    auto& request = *static_cast<Request*>(cls);
    Impl& server = *request.server;
    if (request.pending.empty() && !request.stream_ended) {
      if (auto block = request.stream->next(std::chrono::milliseconds(0))) {
        request.pending = std::move(*block);
      } else if (request.stream->closed() || server.ending) {
        request.stream_ended = true;
      }
    }
    if (!request.pending.empty()) {
      const std::size_t n = std::min(max, request.pending.size());
      std::memcpy(buffer, request.pending.data(), n);
      request.pending.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    if (request.stream_ended) return MHD_CONTENT_READER_END_OF_STREAM;
    MHD_suspend_connection(request.connection);
    server.idle.wait(&request, request.stream, request.fd, server.limits.event_keep_alive);
    return 0;
  }

  static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                           const char* upload_data, std::size_t* upload_data_size, void** state) {
    auto& impl = *static_cast<Impl*>(cls);
    if (*state == nullptr) return impl.begin(connection, url, method, state);
    auto& request = *static_cast<Request*>(*state);
    if (*upload_data_size != 0) {
      impl.take_body(request, upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    if (request.route == Route::command) return impl.answer_command(request);
    return impl.answer_get(request);
  }

  // The library's log, read for nothing but the moment it is written: see
  // ConnectionWatch::refuse_unreadable_lengths.
  static void library_logged(void* cls, const char*, va_list) {
    static_cast<Impl*>(cls)->watch.refuse_unreadable_lengths();
  }

  static void connection_changed(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto& impl = *static_cast<Impl*>(cls);
    switch (code) {
      case MHD_CONNECTION_NOTIFY_STARTED:
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
          // A reply is written as its head and then its body: without this,
          // the body waits for the client's delayed acknowledgement of the head.
          int yes = 1;
          ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
          ::setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &kReplyBuffer, sizeof kReplyBuffer);
          impl.watch.started(connection, info->connect_fd);
        }
        return;
      case MHD_CONNECTION_NOTIFY_CLOSED:
        impl.watch.closed(connection);
        impl.closed_in_turn = true;
        return;
    }
  }

  static void request_done(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
    auto& impl = *static_cast<Impl*>(cls);
    if (auto* request = static_cast<Request*>(*state); request != nullptr && request->stream) {
      impl.idle.forget(request);
      std::lock_guard lock(impl.streams_mutex);
      --impl.open_streams;
      impl.streams_ended.notify_all();
    }
    delete static_cast<Request*>(*state);
    *state = nullptr;
    impl.watch.waiting_for_head(connection);  // kept alive, or about to close
  }
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::bind(BridgeRoutes routes, EventHub& events, std::string token,
                                                             int preferred_port, RequestLimits limits) {
  auto impl = std::make_unique<Impl>(std::move(routes), events, std::move(token), limits);
  int fd = preferred_port > 0 ? listen_on(preferred_port, limits.head_time) : -1;
  if (fd < 0) fd = listen_on(0, limits.head_time);
  if (fd < 0 || impl->wake_fd < 0 || !impl->idle.usable()) {
    if (fd >= 0) ::close(fd);
    return fail("could not listen on 127.0.0.1");
  }
  impl->port = port_of(fd);
  // No thread of the library's own: its loop runs on "vrl-http-listen".
  impl->daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &Impl::handle, impl.get(),
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd),
      // A head is read into this much memory, the library's record of each
      // line included; one that does not fit is answered 431.
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.max_head_bytes,
      // One more than the bridge serves: at its limit the library stops
      // taking connections, so a newcomer must be taken to make room.
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(places_for(limits) + 1), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(std::max<long long>(limits.idle_time.count(), 1)), MHD_OPTION_NOTIFY_CONNECTION,
      &Impl::connection_changed, impl.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::request_done, impl.get(),
      MHD_OPTION_UNESCAPE_CALLBACK, &unescape_keeping_nul, nullptr, MHD_OPTION_EXTERNAL_LOGGER, &Impl::library_logged,
      impl.get(), MHD_OPTION_END);
  if (impl->daemon == nullptr) {
    ::close(fd);
    return fail("could not listen on 127.0.0.1");
  }
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::~LoopbackServer() {
  stop();
  // Requests in flight finish and resume their connections; the loop's last
  // turn hands out their replies.
  impl_->requests.shutdown();
  impl_->ending = true;
  impl_->wake();
  if (impl_->loop.joinable()) impl_->loop.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::page_address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

void LoopbackServer::start() {
  if (impl_->loop.joinable() || impl_->stop_requested) return;
  impl_->loop = std::thread([impl = impl_.get()] { impl->run_loop(); });
}

void LoopbackServer::stop() {
  impl_->events.close();
  impl_->stop_requested = true;
  impl_->wake();
}

bool LoopbackServer::wait_for_event_streams(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->streams_mutex);
  return impl_->streams_ended.wait_for(lock, limit, [this] { return impl_->open_streams == 0; });
}

}  // namespace vrl::shell
