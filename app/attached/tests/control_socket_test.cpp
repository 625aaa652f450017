/*
 * Runs a real control socket server in a temporary folder and talks to it as a client would, over
 * Unix stream sockets. A request goes out whole, the client shuts down its sending side to mark
 * the end, and the answer is read until the server closes. Between the two stands a relay function
 * supplied by the test, which records or holds requests and so shows what got past the server's
 * own checks. The relay and whatever it captures must outlive the server, so tests declare them
 * first. Further tests cover the socket's name, the choice of its folder, and how the server copes
 * with silent clients, lack of descriptors and another user.
 */
#include "app/attached/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::attached {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a test waits for what must come before it calls it a hang.
constexpr auto kHangGuard = 2min;
constexpr char kSession[] = "vrl-42-0123456789ab";
// The first 12 digits match the end of the session id, as they do in a drawn identity; the padding
// brings the nonce to 48.
const std::string kNonce = "0123456789ab" + std::string(36, 'f');

// The payload is pasted in as raw JSON, so a string payload must bring its own quotes.
std::string request_text(const std::string& request_id, const std::string& payload = "null") {
  return std::string(R"({"protocol":"veyra.vrl.control.v1","sessionId":")") + kSession + R"(","nonce":")" + kNonce +
         R"(","requestId":")" + request_id + R"(","command":"tuning.get","stateRevision":null,"payload":)" + payload +
         "}";
}

// The structure starts zeroed and the copy stops one byte short of the array, so the path always
// ends in a zero byte. A longer path would be cut without an error.
sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// The caller owns the descriptor; handing it to read_all closes it.
int connect_to(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = address_of(path);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
// an error return instead of a SIGPIPE that would kill the test program.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads until the server closes or a read fails, then closes the descriptor, which the caller must
// not use again. An error is not told apart from an end, so the text may be empty or partial.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// What a client does: send, shut down its sending side, read the answer.
std::string round_trip(const fs::path& path, std::string_view bytes) {
  int fd = connect_to(path);
  send_all(fd, bytes);
  ::shutdown(fd, SHUT_WR);
  return read_all(fd);
}

// The result is raw JSON, and the keys stand in alphabetical order because answers are compared
// byte for byte.
std::string wrapped(const std::string& request_id, const std::string& result) {
  return R"({"ok":true,"requestId":")" + request_id + R"(","result":)" + result +
         R"(,"schema":"veyra.vrl.cli-response.v1"})";
}

// A request that could not be read has no id to repeat, so the answer carries "unknown".
std::string read_failure(const std::string& cause) {
  return R"({"error":{"code":"REQUEST_INVALID","message":"pipe read failed: )" + cause +
         R"("},"ok":false,"requestId":"unknown","schema":"veyra.vrl.cli-response.v1"})";
}

// The relay the tests give the server: it notes each request id and answers
// with the number of requests so far.
struct CountingRelay {
  std::mutex mutex;
  std::vector<std::string> seen;
  // The function keeps a pointer to this object, so the object must outlive the server that calls
  // it. The count is taken under the same lock as the insertion, so the first request is answered
  // 1 and the second 2.
  RelayFunction function() {
    return [this](const AttachedControlRequest& request) {
      std::lock_guard lock(mutex);
      seen.push_back(request.request_id);
      return json::SortedJson(seen.size());
    };
  }
  // Returns a copy made under the lock, so a test can compare it while the server may still be
  // calling the relay.
  std::vector<std::string> ids() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

class ControlSocket : public ::testing::Test {
 protected:
  // Returns null after recording the failure. The server lives in the test body and therefore ends
  // before the fixture's folder is deleted.
  std::unique_ptr<ControlSocketServer> start(RelayFunction relay, ControlSocketOptions options = {}) {
    auto server = ControlSocketServer::start(folder.path() / control_socket_name(kSession), kSession, kNonce,
                                             std::move(relay), std::move(options));
    EXPECT_TRUE(server) << server.error();
    return server ? std::move(*server) : nullptr;
  }
  vrl::testing::TempDir folder;
};

TEST(ControlSocketName, OnlyLettersDigitsAndHyphensStayAndEachOtherCharacterBecomesOneHyphen) {
  EXPECT_EQ(control_socket_name("vrl-4242-0123456789ab"), "veyra-vrl-vrl-4242-0123456789ab.sock");
  // Characters are counted, not bytes: the two bytes of é give one hyphen and the stray byte 0xff
  // gives the other, which makes the two at the end.
  EXPECT_EQ(control_socket_name("a.b_c/dé\xff"), "veyra-vrl-a-b-c-d--.sock");
}

// Whatever the home is, the socket's path fits a socket address: the
// runtime folder when it has room, else an owner-only folder in the system's
// temporary folder, else none.
TEST(ControlSocketPath, TheRuntimeFolderWhenItHasRoomElseAnOwnerOnlyTemporaryFolder) {
  vrl::testing::TempDir root;
  const std::string name = control_socket_name(kSession);
  // This one name of 120 bytes is already over the 107-byte limit, yet short enough to be created
  // as a folder.
  const fs::path long_folder = root.path() / std::string(120, 'h');
  fs::create_directories(long_folder);
  const fs::path owner_only = root.path() / ("vrl-" + std::to_string(::geteuid()));
  struct Case {
    const char* what;
    std::optional<std::string> runtime, temporary;
    std::string path;   // empty: no socket
    std::string fault;  // the failure's start
  } cases[] = {
      {"a runtime folder", root.path().string(), root.path().string(), (root.path() / name).string(), ""},
      {"no runtime folder", std::nullopt, root.path().string(), (owner_only / name).string(), ""},
      {"a relative runtime folder", "run", root.path().string(), (owner_only / name).string(), ""},
      {"a runtime folder without room", long_folder.string(), root.path().string(), (owner_only / name).string(), ""},
      {"no room anywhere", std::nullopt, long_folder.string(), "",
       "the control socket path " + (long_folder / ("vrl-" + std::to_string(::geteuid())) / name).string() +
           " is longer than 107 bytes"},
  };
  // Both variables are set anew for each case, so the machine's own settings cannot decide the
  // outcome. An empty expected path means that the case must fail.
  for (const auto& c : cases) {
    vrl::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    vrl::testing::ScopedEnv temporary("TMPDIR", c.temporary);
    auto path = control_socket_path(kSession);
    if (c.path.empty()) {
      ASSERT_FALSE(path) << c.what;
      EXPECT_EQ(path.error(), c.fault) << c.what;
      continue;
    }
    ASSERT_TRUE(path) << c.what << ": " << path.error();
    EXPECT_EQ(path->string(), c.path) << c.what;
    EXPECT_LE(path->native().size(), kSocketPathLimit) << c.what;
  }
  // The fallback cases above share this folder, so its mode is checked once, after it has been
  // both created and reused.
  struct stat info {};
  ASSERT_EQ(::lstat(owner_only.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(ControlSocketPath, ALinkInPlaceOfTheTemporaryFolderIsRefusedAndItsTargetLeftAlone) {
  vrl::testing::TempDir root;
  const fs::path target = root.path() / "elsewhere";
  fs::create_directories(target);
  // With the target wide open, a change of mode made through the link would show at the end of the
  // test.
  fs::permissions(target, fs::perms::all);
  fs::create_directory_symlink(target, root.path() / ("vrl-" + std::to_string(::geteuid())));
  vrl::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  vrl::testing::ScopedEnv temporary("TMPDIR", root.path().string());
  auto path = control_socket_path(kSession);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("no control socket in " + (root.path() / "vrl-").string())) << path.error();
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::all);
}

TEST_F(ControlSocket, AnOwnerOnlySocketAnswersEachConnectionAndIsRemovedWithTheServer) {
  CountingRelay relay;
  auto server = start(relay.function());
  struct stat info {};
  ASSERT_EQ(::stat(server->path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  EXPECT_EQ(round_trip(server->path(), request_text("r-1")), wrapped("r-1", "1"));
  EXPECT_EQ(round_trip(server->path(), request_text("r-2")), wrapped("r-2", "2"));
  const fs::path path = server->path();
  // Destroying the server must also remove the socket file; the path was copied first because the
  // server owns the original.
  server.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ControlSocket, ExactlyTheLimitIsReadWholeAndOneByteMoreIsRefusedUnread) {
  CountingRelay relay;
  auto server = start(relay.function());
  // Measures a request whose payload is an empty string. If it takes n bytes, adding limit minus n
  // letters inside the quotes gives exactly the limit.
  const std::string bare = request_text("r-1", R"("")");
  std::string padded = request_text("r-1", "\"" + std::string(kAttachedRequestLimit - bare.size(), 'p') + "\"");
  ASSERT_EQ(padded.size(), kAttachedRequestLimit);
  EXPECT_EQ(round_trip(server->path(), padded), wrapped("r-1", "1"));
  // The extra space would be harmless to a JSON parser, so the refusal is due to size alone. The
  // relay's list below confirms that this request never reached it.
  EXPECT_EQ(round_trip(server->path(), padded + " "), read_failure("234"));
  EXPECT_EQ(relay.ids(), std::vector<std::string>{"r-1"});
}

TEST_F(ControlSocket, AClientThatSendsNothingIsEndedAtTheDeadlineAndTheNextIsServed) {
  CountingRelay relay;
  ControlSocketOptions options;
  options.io_deadline = 50ms;
  auto server = start(relay.function(), options);
  // Neither sends nor shuts down, so only the deadline can end it. The client still gets a written
  // failure and not just a closed connection.
  int silent = connect_to(server->path());
  EXPECT_EQ(read_all(silent), read_failure(std::to_string(ETIMEDOUT)));
  EXPECT_EQ(round_trip(server->path(), request_text("r-1")), wrapped("r-1", "1"));
}

// A client that sends nothing holds only itself: a good request behind 20
// silent ones reaches the relay and is answered while all 20 still wait.
TEST_F(ControlSocket, TwentySilentClientsHoldNoneButThemselves) {
  constexpr int kSilent = 20;
  std::vector<int> silent;
  // Starts at -1 so that a relay that never ran differs from one that found no client waiting.
  std::atomic<int> waiting_at_relay{-1};
  ControlSocketOptions options;
  options.io_deadline = 10min;  // no silent client is ended by its deadline while the test runs
  auto server = start(
      [&](const AttachedControlRequest& request) {
        int waiting = 0;
        for (int fd : silent) {
          // With a zero timeout, poll returns 0 only when there is neither data nor a hang-up, so
          // the count covers clients that are still being held.
          pollfd p{fd, POLLIN, 0};
          waiting += ::poll(&p, 1, 0) == 0 ? 1 : 0;  // neither answered nor let go
        }
        waiting_at_relay = waiting;
        return json::SortedJson(request.request_id);
      },
      options);
  // Their end, at any exit before the server's, so the server can let them go.
  struct EndSending {
    std::vector<int>& fds;
    ~EndSending() {
      for (int fd : fds) ::shutdown(fd, SHUT_WR);
    }
  } ending{silent};
  for (int i = 0; i < kSilent; ++i) {
    // Non-blocking, so that a full queue of pending connections fails the connect at once instead
    // of hanging the test.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto address = address_of(server->path());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "silent client " << i << " was not let in: " << std::strerror(errno);
    silent.push_back(fd);
  }
  // Started only after the list of silent clients is complete, so the relay can walk it without a
  // lock.
  auto good = std::async(std::launch::async, [&] { return round_trip(server->path(), request_text("good")); });
  const bool answered = good.wait_for(kHangGuard) == std::future_status::ready;
  // Must come before the assertion. A failed one returns, and the future's destructor, which runs
  // before the guard's, waits for the good client; letting the silent ones go first gives it a
  // chance to finish.
  for (int fd : silent) ::shutdown(fd, SHUT_WR);
  ASSERT_TRUE(answered) << "the good request behind 20 silent ones was not answered";
  EXPECT_EQ(good.get(), wrapped("good", R"("good")"));
  EXPECT_EQ(waiting_at_relay, kSilent);
  // Back to blocking mode first, or read_all would take "no data yet" for the end of the answer.
  for (int fd : silent) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    EXPECT_TRUE(read_all(fd).starts_with(R"({"error":{"code":"REQUEST_INVALID")"));
  }
  silent.clear();  // closed
}

TEST_F(ControlSocket, ASecondClientWaitsWhileTheFirstIsServedAndIsServedAfterIt) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  bool release_first = false;
  auto server = start([&](const AttachedControlRequest& request) {
    std::unique_lock lock(mutex);
    seen.push_back(request.request_id);
    changed.notify_all();
    // Waiting releases the mutex, so the test can look at the list while the first request is held
    // inside the relay.
    if (request.request_id == "first") changed.wait(lock, [&] { return release_first; });
    return json::SortedJson(request.request_id);
  });
  auto first = std::async(std::launch::async, [&] { return round_trip(server->path(), request_text("first")); });
  {
    std::unique_lock lock(mutex);
    // Once the list is filled, the first request is known to be in the relay, and the second is
    // sent only then.
    changed.wait(lock, [&] { return !seen.empty(); });
  }
  // Connected and sent while the first is in the relay: it waits its turn.
  int second = connect_to(server->path());
  send_all(second, request_text("second"));
  ::shutdown(second, SHUT_WR);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    release_first = true;
  }
  changed.notify_all();
  EXPECT_EQ(first.get(), wrapped("first", R"("first")"));
  EXPECT_EQ(read_all(second), wrapped("second", R"("second")"));
  // Read without the lock, since both answers have arrived and the relay has no request left to
  // record.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ControlSocket, AFailedAcceptDoesNotEndTheServer) {
  CountingRelay relay;
  std::atomic<int> failed_with{0};
  ControlSocketOptions options;
  // Called while the test thread is waiting, hence the atomic.
  options.on_accept_failure = [&](int error) { failed_with = error; };
  auto server = start(relay.function(), options);
  // Opened before the descriptors run out, because none could be had afterwards.
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

  // No descriptor is left for the server to accept the client with.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered, so it can be raised again without privileges. The low value
  // also keeps the number of fillers small.
  rlimit tight = saved;
  tight.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);
  auto address = address_of(server->path());
  // Connecting needs no new descriptor on the client's side and succeeds once the connection is
  // queued, before the server accepts it.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(vrl::testing::wait_until("the server's failed accept", [&] { return failed_with != 0; }));
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(failed_with, EMFILE);

  // The same connection is used, which shows that the failed accept left it in the queue and that
  // the server tried again.
  send_all(client, request_text("r-1"));
  ::shutdown(client, SHUT_WR);
  EXPECT_EQ(read_all(client), wrapped("r-1", "1"));
}

TEST_F(ControlSocket, AClientOfAnotherUserIsDroppedUnansweredEvenWhereTheFileWouldLetItIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to start a client as another user";
  CountingRelay relay;
  auto server = start(relay.function());
  // Opens the folder and the socket to everyone, so that file modes are not what stops the client
  // and the server's own check of the user has to.
  fs::permissions(folder.path(), fs::perms::all);
  fs::permissions(server->path(), fs::perms::all);
  // The request and address are built before the fork, so the child need not allocate memory,
  // which could block on a lock held by a thread that does not exist in the child.
  const std::string request = request_text("r-1");
  const auto address = address_of(server->path());
  pid_t child = ::fork();
  // The group is changed before the user, since a process that has given up root may no longer
  // change its group. Each exit code names the step that ended the child.
  if (child == 0) {
    // Only system calls from here: the parent has other threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    // The server may have dropped the connection before this is sent.
    [[maybe_unused]] auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char byte;
    // Closed with the request unread: an end or a reset, never a byte.
    ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: no uid change, 3: no connection";
  EXPECT_TRUE(relay.ids().empty());
  // The answer counts 1, so the dropped client's request was never counted, and the server still
  // serves its own user.
  EXPECT_EQ(round_trip(server->path(), request_text("r-2")), wrapped("r-2", "1"));
}

}  // namespace
}  // namespace vrl::attached
