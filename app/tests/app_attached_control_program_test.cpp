// Attached control of the running program, driven as an outside client does:
// the discovery file, the control socket, and the page's part played by the
// test over the event stream and the two attached commands.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "app/tests/command_call.h"
#include "app/tests/running_program.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"

namespace vrl::app::testing {
namespace {

// The path is kept beside the parsed record because the tests check the file's mode, bytes and
// removal, while the record supplies the session id, nonce and socket path that a client needs.
struct Discovery {
  fs::path path;
  json::Json record;
};

// The one discovery file of this program, once it is there.
Discovery discovery_of(RunningProgram& program, const fs::path& home) {
  // The iterator below throws when this folder is missing, so call this only once read_address has
  // returned for a program that offers attached control.
  const fs::path folder = home / ".config" / "veyra.relief-lab" / "control-sessions";
  // Not a real file: only its last part serves, as a name prefix such as vrl-471-. The closing
  // dash keeps process 471 from matching a file of process 4711.
  const fs::path path = folder / ("vrl-" + std::to_string(program.pid()) + "-");
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(path.filename().string()) && name.ends_with(".json")) {
      return {entry.path(), json::parse(vrl::testing::read_file(entry.path())).value()};
    }
  }
  // ADD_FAILURE records the failure and still lets the function return a value, which ASSERT would
  // not. The caller goes on with an empty record, so what follows fails as well.
  ADD_FAILURE() << "no discovery file of " << program.pid();
  return {};
}

// The mask drops the file type and keeps the permissions with the setuid, setgid and sticky bits:
// a socket's 0140600 gives 0600. An unexpected special bit therefore fails the comparison too.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Fills in the session id and nonce from the discovery file, the only place from which these tests
// learn them. The request id is the caller's, so that an answer can be matched to its request.
std::string request_to(const Discovery& d, const std::string& request_id, const std::string& command = "tuning.get") {
  json::Json request = json::Json::object();
  request["protocol"] = "veyra.vrl.control.v1";
  request["sessionId"] = d.record["sessionId"];
  request["nonce"] = d.record["nonce"];
  request["requestId"] = request_id;
  request["command"] = command;
  request["payload"] = nullptr;
  return json::dump_compact(request);
}

int connect_unix(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy writes no terminator. The address starts out zeroed and one byte is held back, so the
  // path ends in a zero; with the 108 bytes Linux gives sun_path, up to 107 bytes of path fit.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

// Takes over the descriptor and closes it. It returns when the program closes its end, so the
// caller must know that an answer or a relay timeout is coming. A read error ends the loop like
// the end of the stream does and shows up as text that is too short.
std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Sends the request without waiting for the answer; read it with read_to_end.
int send_request(const Discovery& d, const std::string& request) {
  int fd = connect_unix(d.record["pipeName"].get<std::string>());
  // MSG_NOSIGNAL turns a connection the program has already closed into a failed expectation;
  // otherwise SIGPIPE could end the whole test process.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  // Only the writing half is shut down: the program sees the end of the request, and the answer
  // can still be read from this descriptor, which now belongs to the caller.
  return fd;
}

// A page's event stream, named as a page names it, read line by line.
class EventStreamReader {
 public:
  // Returns only after the response head has arrived, so a test can mark the page ready on the
  // next line without racing the opening of its stream.
  EventStreamReader(const Address& address, const std::string& page) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(address.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // A read gives up only at the guard against a hang.
    timeval guard{static_cast<time_t>(vrl::testing::kHangGuard.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    // The page name given here is the one that mark_attached_control_ready later receives as
    // eventStream; it ties the ready call to this connection.
    const std::string head = "GET /events?token=" + address.token + "&page=" + page +
                             " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(address.port) + "\r\n\r\n";
    EXPECT_EQ(::send(fd_, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // The stream is open once its head has arrived.
    EXPECT_NE(read_until("\r\n\r\n").find("200"), std::string::npos);
  }
  // A copied reader would close the same descriptor twice, so the tests build readers in place and
  // pass them by reference.
  ~EventStreamReader() { ::close(fd_); }

  // The data of the next event of this name (the chunk framing around it is skipped).
  json::Json next_event(const std::string& name) {
    const std::string marker = "event: " + name + "\ndata: ";
    // The first read throws away everything up to and including the marker, events of other names
    // among it; the second takes the rest of the data line. The JSON must therefore stand on one
    // line right after the event's name.
    std::string text = read_until(marker);
    text = read_until("\n");
    return json::parse(text.substr(0, text.size() - 1)).value();
  }

 private:
  // One read may bring half an event or several, so what lies beyond the end mark waits in
  // pending_ for the next call. The search covers the whole buffer after each read, which finds a
  // mark that was split between two reads.
  std::string read_until(const std::string& end) {
    while (pending_.find(end) == std::string::npos) {
      char buffer[4096];
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      // Zero means the program closed the stream, a negative value an error, such as the receive
      // timeout running out. Both are recorded as failures and give an empty text.
      if (got <= 0) {
        ADD_FAILURE() << "event stream ended (or nothing came within " << vrl::testing::kHangGuard.count()
                      << " s) before " << end;
        return {};
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    // The end mark belongs to the returned text: with "abc\ndef" pending and "\n" as the mark, the
    // cut is 4, the caller gets "abc\n" and "def" stays.
    const std::size_t cut = pending_.find(end) + end.size();
    std::string text = pending_.substr(0, cut);
    pending_.erase(0, cut);
    return text;
  }

  int fd_ = -1;
  std::string pending_;
};

TEST(AttachedControlProgram, TheDiscoveryFileAnnouncesAnOwnerOnlySocketAndGoesWithItAtExit) {
  vrl::testing::TempDir home;
  RunningProgram program(home.path());
  Address address = read_address(program);
  Discovery d = discovery_of(program, home.path());

  const std::string session = d.record["sessionId"];
  const std::string nonce = d.record["nonce"];
  EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{48}")));
  EXPECT_EQ(session, "vrl-" + std::to_string(program.pid()) + "-" + nonce.substr(0, 12));
  // Compared as raw text, so the order of the keys, the absence of spaces and the absence of a
  // final newline are checked along with the values.
  EXPECT_EQ(vrl::testing::read_file(d.path), R"({"protocol":"veyra.vrl.control.v1","sessionId":")" + session +
                                                 R"(","pid":)" + std::to_string(program.pid()) + R"(,"pipeName":")" +
                                                 (home.path() / "run").string() + "/veyra-vrl-" + session +
                                                 R"(.sock","nonce":")" + nonce + R"(","ready":false})");
  EXPECT_EQ(mode_of(d.path), 0600u);
  EXPECT_EQ(mode_of(d.path.parent_path()), 0700u);
  const std::string socket = d.record["pipeName"];
  // Linux asks for write permission on a socket file before it lets a client connect, so this mode
  // keeps other ordinary users out.
  EXPECT_EQ(mode_of(socket), 0600u);
  // A request carries the nonce, so printing it would hand it to whoever can read the program's
  // output.
  EXPECT_EQ(program.stderr_text().find(nonce), std::string::npos);

  // The page's ready call rewrites the file; again, the same content.
  EXPECT_EQ(call_command(address, "mark_attached_control_ready", json::Json::object()).status, 200);
  const std::string ready = vrl::testing::read_file(d.path);
  EXPECT_NE(ready.find(R"("ready":true})"), std::string::npos) << ready;
  EXPECT_EQ(call_command(address, "mark_attached_control_ready", json::Json::object()).status, 200);
  EXPECT_EQ(vrl::testing::read_file(d.path), ready);

  // stop_with gives the raw wait status. Zero means the program handled SIGTERM and exited with
  // code 0; dying of the signal would give another value and leave no chance to remove the files
  // checked below.
  ASSERT_EQ(program.stop_with(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(d.path));
  EXPECT_FALSE(fs::exists(socket));
}

TEST(AttachedControlProgram, ADiscoveryFileThatCannotBeWrittenEndsTheStart) {
  vrl::testing::TempDir home;
  fs::create_directories(home.path() / ".config" / "veyra.relief-lab");
  // The temporary stream is closed at the end of this statement, so the obstacle is on disk before
  // the program starts.
  std::ofstream(home.path() / ".config" / "veyra.relief-lab" / "control-sessions") << "a file where the folder belongs";
  RunningProgram program(home.path());
  EXPECT_EQ(program.first_line(), "");
  // The program should have ended by itself, and the kill only makes sure of an end. One still
  // running would be reported as killed, which WIFEXITED tells apart from an exit.
  const int status = program.stop_with(SIGKILL);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(program.stderr_text().starts_with("Failed to setup app: create control discovery directory: "))
      << program.stderr_text();
  // The socket it had started with goes with it.
  EXPECT_TRUE(fs::is_empty(home.path() / "run"));
}

// A kill leaves the discovery file and the socket; the next start removes
// them, and nothing of a program that still runs.
TEST(AttachedControlProgram, ALaterLaunchRemovesWhatAKilledOneLeftAndNothingOfARunningOne) {
  vrl::testing::TempDir home;
  Discovery killed;
  {
    RunningProgram crashed(home.path());
    read_address(crashed);
    killed = discovery_of(crashed, home.path());
    // SIGKILL cannot be handled, so the cleanup at exit gets no chance to run.
    crashed.stop_with(SIGKILL);
  }
  const fs::path killed_socket = killed.record["pipeName"].get<std::string>();
  // Makes sure that there is something to remove; without these checks the expectations after the
  // next start could hold for no reason.
  ASSERT_TRUE(fs::exists(killed.path));
  ASSERT_TRUE(fs::is_socket(killed_socket));
  // What a running program (this test, as far as its process id goes) has there.
  const std::string running = "vrl-" + std::to_string(::getpid()) + "-0123456789ab";
  const fs::path running_file = killed.path.parent_path() / (running + ".json");
  const fs::path running_socket = home.path() / "run" / ("veyra-vrl-" + running + ".sock");
  std::ofstream(running_file) << R"({"pipeName":")" + running_socket.string() + R"("})";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    running_socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
    // bind creates the socket file, and closing the descriptor does not remove it. Nothing listens
    // there any more, so it has to survive because its process is alive, not because it answers.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  RunningProgram program(home.path());
  read_address(program);
  Discovery d = discovery_of(program, home.path());
  EXPECT_FALSE(fs::exists(killed.path));
  // symlink_status looks at the entry itself, so a link left at this path would be noticed even if
  // it led nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(killed_socket)));
  EXPECT_TRUE(fs::exists(running_file));
  EXPECT_TRUE(fs::is_socket(running_socket));
  ASSERT_EQ(program.stop_with(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(d.path));
  // The exit clears only the program's own session; the other file has to outlive that step too.
  EXPECT_TRUE(fs::exists(running_file));
}

// Without a runtime folder, however long the home, the socket gets a short
// path in an owner-only folder of the system's temporary folder; the
// discovery file stays in the home.
TEST(AttachedControlProgram, WithoutARuntimeFolderALongHomeStillGetsItsSocket) {
  vrl::testing::TempDir root;
  vrl::testing::TempDir temporary;
  // This one name takes 100 of the 107 bytes a socket path may have, so a path below the home with
  // a folder and a session id would not fit.
  const fs::path home = root.path() / std::string(100, 'u');
  fs::create_directories(home);
  // An empty XDG_RUNTIME_DIR stands for no runtime folder. No page is open to answer, so the short
  // relay timeout ends the request below soon.
  RunningProgram program(home, {"--relay-timeout-ms", "300"},
                         {"XDG_RUNTIME_DIR=", "TMPDIR=" + temporary.path().string()});
  read_address(program);
  Discovery d = discovery_of(program, home);
  const fs::path socket = d.record["pipeName"].get<std::string>();
  EXPECT_EQ(socket.parent_path(), temporary.path() / ("vrl-" + std::to_string(::geteuid())));
  EXPECT_EQ(mode_of(socket.parent_path()), 0700u);
  EXPECT_EQ(mode_of(socket), 0600u);
  // A timeout is the proof wanted here: the socket accepted the request and the program answered
  // it, though no page was there to take it.
  EXPECT_EQ(json::parse(read_to_end(send_request(d, request_to(d, "short")))).value()["error"]["code"],
            "DESKTOP_RELAY_TIMEOUT");
  ASSERT_EQ(program.stop_with(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(socket));
}

// Where no socket fits, the program starts all the same, says so, and
// announces no session.
TEST(AttachedControlProgram, WhereNoSocketCanBeMadeTheProgramStartsWithoutAttachedControl) {
  vrl::testing::TempDir home;
  // At 120 bytes this name is over the limit by itself, so even the fallback in the temporary
  // folder cannot hold a socket.
  const fs::path temporary = home.path() / std::string(120, 't');
  fs::create_directories(temporary);
  RunningProgram program(home.path(), {}, {"XDG_RUNTIME_DIR=", "TMPDIR=" + temporary.string()});
  Address address = read_address(program);
  // Taken as soon as the address is known, so the program has to print the warning before it
  // announces its address.
  const std::string said = program.stderr_text();
  EXPECT_TRUE(said.starts_with(
      "VRL starts without attached control: start named pipe server: the control socket path " + temporary.string()))
      << said;
  EXPECT_NE(said.find(" is longer than 107 bytes\n"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(home.path() / ".config" / "veyra.relief-lab" / "control-sessions"));
  auto ready = call_command(address, "mark_attached_control_ready", json::Json::object());
  EXPECT_EQ(ready.status, 422);
  EXPECT_EQ(ready.body, "control session is not initialized");
  // An ordinary command still works, so only attached control is given up.
  EXPECT_EQ(call_command(address, "load_vrl_settings", json::Json::object()).status, 200);
  ASSERT_EQ(program.stop_with(SIGTERM), 0);
}

TEST(AttachedControlProgram, WithNoPageARequestTimesOutAndTheLateAnswerIsNotPending) {
  vrl::testing::TempDir home;
  RunningProgram program(home.path(), {"--relay-timeout-ms", "300"});
  Address address = read_address(program);
  Discovery d = discovery_of(program, home.path());
  // The message says 30 seconds although the wait was set to 300 ms: its text does not follow the
  // option.
  EXPECT_EQ(read_to_end(send_request(d, request_to(d, "late"))),
            R"({"error":{"code":"DESKTOP_RELAY_TIMEOUT","message":"Desktop did not answer within 30 seconds."},)"
            R"("ok":false,"requestId":"late","schema":"veyra.vrl.cli-response.v1"})");
  // The client has read to the end of its stream by now, so the request is certainly over when
  // this answer arrives.
  auto late = call_command(address, "resolve_attached_control_request", {{"requestId", "late"}, {"response", nullptr}});
  EXPECT_EQ(late.status, 422);
  EXPECT_EQ(late.body, "attached request late is not pending");
}

TEST(AttachedControlProgram, ARequestGoesToTheNewestReadyPageAloneAndItsAnswerBackToTheClient) {
  vrl::testing::TempDir home;
  RunningProgram program(home.path());
  Address address = read_address(program);
  Discovery d = discovery_of(program, home.path());
  EventStreamReader first(address, "page-first");
  EventStreamReader second(address, "page-second");
  // Opened last but not yet marked ready. If the newest stream were chosen instead of the newest
  // ready page, r-1 would come here and the first round trip would fail.
  EventStreamReader unready(address, "page-unready");
  // ASSERT inside a lambda leaves only the lambda: a failed ready call is recorded, and the test
  // goes on.
  auto mark_ready = [&](const char* page) {
    ASSERT_EQ(call_command(address, "mark_attached_control_ready", {{"eventStream", page}}).status, 200);
  };
  auto answer_for = [](const std::string& id) {
    return json::parse(R"({"schema":"veyra.vrl.cli-response.v1","requestId":")" + id +
                       R"(","sessionId":"s","stateRevision":0,"ok":false,"error":{"code":"COMMAND_UNSUPPORTED",)"
                       R"("message":"Unsupported VRL command: viewport.get"}})")
        .value();
  };
  // Each event is answered by the page that got it; the client reads that page's envelope.
  auto round_trip = [&](EventStreamReader& page, const std::string& id) {
    // The request is sent without waiting, because the test itself plays the page that has to
    // answer it; reading here would block until the relay timed out.
    int client = send_request(d, request_to(d, id, "viewport.get"));
    json::Json event = page.next_event("vrl-control-request");
    // The page receives the client's request with a stateRevision added, null here, and the keys
    // in exactly this order.
    EXPECT_EQ(json::dump_compact(event), R"({"protocol":"veyra.vrl.control.v1","sessionId":")" +
                                             d.record["sessionId"].get<std::string>() + R"(","nonce":")" +
                                             d.record["nonce"].get<std::string>() + R"(","requestId":")" + id +
                                             R"(","command":"viewport.get","stateRevision":null,"payload":null})");
    EXPECT_EQ(
        call_command(address, "resolve_attached_control_request", {{"requestId", id}, {"response", answer_for(id)}})
            .body,
        "null");
    // The page's error answer reaches the client with its fields intact but its keys sorted:
    // answer_for begins with schema, this text with error.
    EXPECT_EQ(read_to_end(client),
              R"({"error":{"code":"COMMAND_UNSUPPORTED","message":"Unsupported VRL command: viewport.get"},)"
              R"("ok":false,"requestId":")" +
                  id + R"(","schema":"veyra.vrl.cli-response.v1","sessionId":"s","stateRevision":0})");
  };

  mark_ready("page-first");
  mark_ready("page-second");
  round_trip(second, "r-1");
  // Marked again, the first page is the newest: its first event is the next request, not r-1.
  mark_ready("page-first");
  round_trip(first, "r-2");
  mark_ready("page-unready");
  // next_event skips only events of other names, so a match on r-3 also shows that r-1 and r-2
  // were not sent to this stream.
  round_trip(unready, "r-3");
}

}  // namespace
}  // namespace vrl::app::testing
