/*
 * Serves local clients over a Unix socket with two threads. The reader polls the listener and the
 * clients, collects a request until the client stops sending, and queues it. The relay thread
 * takes one job at a time through parsing, validation and the relay, stores the answer's text and
 * wakes the reader, which sends it. While the reader runs, it alone touches the connections, so
 * jobs and answers name a client by id. Queue, answer list and eventfds are the only ways across.
 */
#include "app/attached/control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/attached/control_session.h"
#include "platform/blocking_queue.h"
#include "platform/cli_response.h"
#include "platform/shell/thread_name.h"
#include "platform/system_text.h"
#include "platform/utf8.h"

namespace vrl::attached {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Room for the clients that connect while the thread is busy.
constexpr int kBacklog = 64;
// Connections being read, waiting for the relay or being answered; past
// this the next ones wait in the backlog until one ends.
constexpr std::size_t kMaxConnections = 128;
// This much sits on the reading thread's stack. Sixteen chunks of 65536 make 1048576 bytes, so one
// turn can take in a request of the full permitted size.
constexpr std::size_t kReadChunk = 64 * 1024;
// Read from one connection in one turn, so a fast sender cannot starve the others.
constexpr int kChunksPerTurn = 16;
// After an accept that failed for want of resources, before the next try.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

// Rounds up, so that 0.4 ms left waits 1 ms and does not spin on zero waits. A deadline already
// past gives 0, since poll takes a negative wait as endless, and the cap keeps the value within an
// int.
int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool ascii_alphanumeric(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The kernel supplies the peer's user id, not the client; a failed query counts as a stranger.
bool peer_is_owner(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Adds one to the eventfd's counter; several signals before a read merge into one wake.
void signal_event(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
}

// Reading sets the counter back to zero; left unread, it would make each later poll return at
// once.
void drain_event(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] auto read = ::read(fd, &count, sizeof count);
}

// The answer as the client reads it; empty when it cannot be written.
std::string answer_text(const json::SortedJson& answer) {
  try {
    return json::dump_compact(answer);
  } catch (const std::exception&) {
    // start_writing() takes the empty text as the sign to close without an answer.
    return {};
  }
}

// The request was not read whole, so its id is not known and "unknown" stands in for it.
std::string read_failure_text(int error) {
  return answer_text(build_cli_response("unknown", "REQUEST_INVALID", "pipe read failed: " + std::to_string(error)));
}

// The system's temporary folder, as $TMPDIR names it.
fs::path temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : folder;
}

}  // namespace

// Each decoded character other than an ASCII letter, digit or hyphen becomes one hyphen, so no
// slash can add a folder: "a/b" gives "veyra-vrl-a-b.sock". The sweep of leftovers compares file
// names with this result.
std::string control_socket_name(std::string_view session_id) {
  std::string name = "veyra-vrl-";
  for (std::size_t pos = 0; pos < session_id.size();) {
    char32_t c = decode_utf8_at(session_id, pos);
    name += ascii_alphanumeric(c) || c == U'-' ? static_cast<char>(c) : '-';
  }
  return name + ".sock";
}

Result<fs::path> control_socket_path(std::string_view session_id) {
  const std::string name = control_socket_name(session_id);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative runtime folder is passed over, and one that makes the path too long falls through
  // to the temporary folder.
  if (runtime != nullptr && fs::path(runtime).is_absolute()) {
    fs::path path = fs::path(runtime) / name;
    if (path.native().size() <= kSocketPathLimit) return path;
  }
  // A home of any length: the discovery file names where the socket is.
  const fs::path folder = temporary_folder() / ("vrl-" + std::to_string(::geteuid()));
  const fs::path path = folder / name;
  if (path.native().size() > kSocketPathLimit) {
    return fail("the control socket path " + path.string() + " is longer than " + std::to_string(kSocketPathLimit) +
                " bytes");
  }
  // The temporary folder may be shared between users, so the socket goes into a subfolder that
  // only its owner can enter.
  if (auto created = create_private_folder(folder); !created) {
    return fail("no control socket in " + folder.string() + ": " + created.error());
  }
  return path;
}

// Runs on the relay thread and blocks it for as long as the relay takes. Text that cannot be
// parsed is answered under the id "unknown", a refused request under its own id.
json::SortedJson handle_control_request(std::string_view message, std::string_view session_id, std::string_view nonce,
                                        const RelayFunction& relay) {
  auto request = parse_attached_request(message);
  if (!request) return build_cli_response("unknown", "REQUEST_INVALID", request.error());
  if (auto refused = validate_attached_request(*request, session_id, nonce)) {
    return build_cli_response(request->request_id, refused->code, refused->message);
  }
  const std::string request_id = request->request_id;
  json::SortedJson answer = relay(*request);
  // An answer that is already an envelope, such as the relay's timeout, passes unchanged; anything
  // else is wrapped as a success.
  if (is_cli_response(answer)) return answer;
  json::SortedJson wrapped = json::SortedJson::object();
  wrapped["schema"] = kCliResponseSchema;
  wrapped["requestId"] = request_id;
  wrapped["ok"] = true;
  wrapped["result"] = std::move(answer);
  return wrapped;
}

// Everything the two threads share, and the owner of the descriptors and the socket file. The
// members set by start() are not changed while the threads run; jobs and answers are what passes
// between them.
struct ControlSocketServer::Impl {
  // One client, from its accept until its answer is written.
  struct Connection {
    // The usual way is reading, relaying, writing, done. A read failure, an oversized request or a
    // timeout goes from reading straight to writing.
    enum class Stage { reading, relaying, writing, done };
    int fd = -1;
    Stage stage = Stage::reading;
    // Set at accept and again when writing starts. Arriving bytes do not extend it, and it is not
    // applied while relaying.
    Clock::time_point deadline;
    std::string bytes;  // the request so far, then the answer
    bool too_large = false;
    std::size_t written = 0;
  };
  struct RelayJob {
    std::uint64_t id;
    std::string message;
  };

  fs::path path;
  std::string session_id;
  std::string nonce;
  RelayFunction relay;
  ControlSocketOptions options;
  int listen_fd = -1;
  // Not read anywhere, so once signalled it stays readable and every later poll or pause sees the
  // stop.
  int stop_fd = -1;
  int answered_fd = -1;  // the relay thread's word that an answer is ready
  std::thread reader;
  std::thread relayer;
  // The reading thread's alone, by arrival order.
  std::map<std::uint64_t, Connection> connections;
  // Ids only count up, unlike descriptors, whose numbers the system reuses; an answer cannot reach
  // a later client.
  std::uint64_t next_id = 0;
  BlockingQueue<RelayJob> jobs;
  std::mutex answers_mutex;
  std::vector<std::pair<std::uint64_t, std::string>> answers;

  ~Impl() {
    // Not joinable when start() failed before this thread ran; stop_fd may then not exist either.
    if (reader.joinable()) {
      signal_event(stop_fd);
      reader.join();
    }
    // What waits for the relay is dropped; the request in it finishes.
    jobs.close_and_take();
    if (relayer.joinable()) relayer.join();
    for (auto& [_, connection] : connections) {
      if (connection.fd >= 0) ::close(connection.fd);
    }
    // Set only after a successful bind, so a start that failed there does not delete a socket file
    // it did not make.
    if (listen_fd >= 0) {
      ::close(listen_fd);
      ::unlink(path.c_str());
    }
    // Closed after both joins, because the relay thread signals answered_fd until it ends.
    for (int fd : {stop_fd, answered_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // True when the server was asked to stop during the pause.
  bool pause(std::chrono::milliseconds length) const {
    // Waits on the stop descriptor and not in a plain sleep, so a stop cuts the pause short.
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(length.count())) > 0;
  }

  // Requests one at a time, in the order they came in whole.
  void run_relay() {
    shell::name_current_thread("vrl-ctl-relay");
    while (auto job = jobs.pop()) {
      std::string text = answer_text(handle_control_request(job->message, session_id, nonce, relay));
      std::string().swap(job->message);
      {
        std::lock_guard lock(answers_mutex);
        answers.emplace_back(job->id, std::move(text));
      }
      // Signalled after the answer is stored, so the woken reader finds it.
      signal_event(answered_fd);
    }
  }

  void run() {
    shell::name_current_thread("vrl-control-pipe");
    std::vector<pollfd> polled;
    std::vector<std::uint64_t> polled_ids;
    while (true) {
      // Comes before the poll: an answer stored after this point leaves answered_fd readable, so
      // the poll returns at once and the next round takes it.
      take_answers();
      // Places 0 and 1 are fixed and the listener has place 2 only when there is room, so clients
      // start at 3 or 2. polled[first_client + k] belongs to polled_ids[k].
      polled.assign({{stop_fd, POLLIN, 0}, {answered_fd, POLLIN, 0}});
      // At the limit the listener is left out; a client waiting there would otherwise make poll
      // return again and again.
      const bool room = connections.size() < kMaxConnections;
      if (room) polled.push_back({listen_fd, POLLIN, 0});
      const std::size_t first_client = polled.size();
      polled_ids.clear();
      std::optional<Clock::time_point> next_deadline;
      for (const auto& [id, connection] : connections) {
        // Nothing is wanted from this client until its answer comes, and polling it would report a
        // hang-up in every round.
        if (connection.stage == Connection::Stage::relaying) continue;
        const short wanted = connection.stage == Connection::Stage::reading ? POLLIN : POLLOUT;
        polled.push_back({connection.fd, wanted, 0});
        polled_ids.push_back(id);
        if (!next_deadline || connection.deadline < *next_deadline) next_deadline = connection.deadline;
      }
      // With no client reading or writing there is no deadline, and -1 waits until a descriptor
      // stirs.
      const int wait = next_deadline ? milliseconds_until(*next_deadline) : -1;
      if (::poll(polled.data(), polled.size(), wait) < 0) {
        if (errno != EINTR && pause(kAcceptRetryPause)) return;
        continue;
      }
      if (polled[0].revents != 0) return;
      if (polled[1].revents != 0) drain_event(answered_fd);
      for (std::size_t i = first_client; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        // The entry is still there: finished connections are only marked, and erased at the end of
        // the round.
        Connection& connection = connections.at(polled_ids[i - first_client]);
        if (connection.stage == Connection::Stage::reading) {
          read_from(polled_ids[i - first_client], connection);
        } else {
          write_to(connection);
        }
      }
      // New clients come after the polled ones, which are matched by position.
      if (room && polled[2].revents != 0 && accept_waiting()) return;
      // Runs after the reads and writes, so what arrived by this round still counts before a
      // client is timed out.
      enforce_deadlines();
      std::erase_if(connections, [](const auto& entry) { return entry.second.stage == Connection::Stage::done; });
    }
  }

  // Every client waiting in the backlog while there is room; true when the
  // server was asked to stop.
  bool accept_waiting() {
    while (connections.size() < kMaxConnections) {
      int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        const int error = errno;
        // The backlog is empty, which is the normal end and is not reported as a failure.
        if (error == EAGAIN || error == EWOULDBLOCK) return false;
        if (options.on_accept_failure) options.on_accept_failure(error);
        if (error == EINTR || error == ECONNABORTED) continue;
        // Out of descriptors or memory: the waiting client stays queued
        // until a later try succeeds.
        return pause(kAcceptRetryPause);
      }
      if (!peer_is_owner(client)) {
        ::close(client);
        continue;
      }
      Connection connection;
      connection.fd = client;
      connection.deadline = Clock::now() + options.io_deadline;
      connections.emplace(next_id++, std::move(connection));
    }
    return false;
  }

  // Takes what has arrived. At the client's end of sending the request goes
  // to the relay; past the limit the rest is read and dropped, so the client
  // can finish sending and still read the refusal.
  void read_from(std::uint64_t id, Connection& connection) {
    char chunk[kReadChunk];
    // What is left after the last turn is not lost; poll reports the socket as readable again in
    // the next round.
    for (int turn = 0; turn < kChunksPerTurn; ++turn) {
      const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got < 0) {
        start_writing(connection, read_failure_text(connection.too_large ? kReadTooLarge : errno));
        return;
      }
      if (got == 0) {
        if (connection.too_large) {
          start_writing(connection, read_failure_text(kReadTooLarge));
        } else {
          connection.stage = Connection::Stage::relaying;
          // The bytes move into the job, which leaves the buffer free for the answer. If the queue
          // refuses the job no answer will come, so the connection ends here.
          if (!jobs.push(RelayJob{id, std::exchange(connection.bytes, {})})) finish(connection);
        }
        return;
      }
      if (connection.too_large) continue;
      // Exactly 1048576 bytes are accepted; one more drops what was collected and frees its
      // memory.
      if (connection.bytes.size() + static_cast<std::size_t>(got) > kAttachedRequestLimit) {
        connection.too_large = true;
        std::string().swap(connection.bytes);
        continue;
      }
      connection.bytes.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void take_answers() {
    std::vector<std::pair<std::uint64_t, std::string>> ready;
    {
      std::lock_guard lock(answers_mutex);
      // Swapped out under the lock and sent after it, so the relay thread does not wait on socket
      // writes.
      ready.swap(answers);
    }
    for (auto& [id, text] : ready) {
      auto it = connections.find(id);
      if (it != connections.end()) start_writing(it->second, std::move(text));
    }
  }

  void start_writing(Connection& connection, std::string text) {
    if (text.empty()) {
      finish(connection);
      return;
    }
    connection.bytes = std::move(text);
    connection.written = 0;
    connection.stage = Connection::Stage::writing;
    // The client gets the full time again for taking the answer, however long reading and relaying
    // took.
    connection.deadline = Clock::now() + options.io_deadline;
    // Tried at once, so an answer that fits the socket's buffer needs no further poll. The
    // connection may be done on return.
    write_to(connection);
  }

  // Whatever the client does not take by the deadline is dropped with it.
  void write_to(Connection& connection) {
    while (connection.written < connection.bytes.size()) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the program.
      const ssize_t sent = ::send(connection.fd, connection.bytes.data() + connection.written,
                                  connection.bytes.size() - connection.written, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (sent < 0) break;
      connection.written += static_cast<std::size_t>(sent);
    }
    finish(connection);
  }

  // Leaves the entry in the map, because callers still hold references to it; run() erases it
  // later. The -1 keeps the destructor from closing the descriptor a second time.
  void finish(Connection& connection) {
    ::shutdown(connection.fd, SHUT_RDWR);
    ::close(connection.fd);
    connection.fd = -1;
    connection.stage = Connection::Stage::done;
    std::string().swap(connection.bytes);
  }

  void enforce_deadlines() {
    const auto now = Clock::now();
    for (auto& [_, connection] : connections) {
      if (now < connection.deadline) continue;
      // A connection being relayed matches neither branch; its time is limited by the relay. A
      // slow sender is told of the timeout, a slow reader is just dropped.
      if (connection.stage == Connection::Stage::reading) {
        start_writing(connection, read_failure_text(connection.too_large ? kReadTooLarge : ETIMEDOUT));
      } else if (connection.stage == Connection::Stage::writing) {
        finish(connection);
      }
    }
  }
};

ControlSocketServer::ControlSocketServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as destroying it requires.
ControlSocketServer::~ControlSocketServer() = default;

const fs::path& ControlSocketServer::path() const { return impl_->path; }

Result<std::unique_ptr<ControlSocketServer>> ControlSocketServer::start(const fs::path& socket_path,
                                                                        std::string session_id, std::string nonce,
                                                                        RelayFunction relay,
                                                                        ControlSocketOptions options) {
  const std::string prefix = "start named pipe server: ";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte of sun_path is kept for the closing zero, which the zeroed address already holds
  // after the copy.
  static_assert(sizeof address.sun_path == kSocketPathLimit + 1);
  if (socket_path.native().size() > kSocketPathLimit) {
    return fail(prefix + "the control socket path " + socket_path.string() + " is longer than " +
                std::to_string(kSocketPathLimit) + " bytes");
  }
  socket_path.native().copy(address.sun_path, socket_path.native().size());

  // Owns what is made from here on, so each early return below cleans up through its destructor.
  auto impl = std::make_unique<Impl>();
  impl->path = socket_path;
  impl->session_id = std::move(session_id);
  impl->nonce = std::move(nonce);
  impl->relay = std::move(relay);
  impl->options = std::move(options);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(prefix + system_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, because close may change errno.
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
  // Non-blocking, so that draining it cannot hold up the reader.
  impl->answered_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->answered_fd < 0) return fail(prefix + system_text(errno));
  try {
    // The threads keep this plain pointer; it stays valid when the unique_ptr moves into the
    // server, since the object itself does not move.
    Impl* running = impl.get();
    impl->relayer = std::thread([running] { running->run_relay(); });
    impl->reader = std::thread([running] { running->run(); });
  } catch (const std::system_error& failure) {
    // If only the relay thread started, the destructor closes the queue and joins it.
    return fail(prefix + failure.what());
  }
  return std::unique_ptr<ControlSocketServer>(new ControlSocketServer(std::move(impl)));
}

}  // namespace vrl::attached
