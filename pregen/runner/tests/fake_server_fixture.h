#pragma once
// A server folder that starts the Java fake of the NeoForge server, and the
// lines a running child has printed so far, for tests that boot it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/child_process.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::pregen::testing {

// The lines of a child as they arrive; a test waits for the one it needs.
class ChildLines {
 public:
  std::function<void(shell::ChildStream, std::string_view)> sink() {
    return [this](shell::ChildStream stream, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.push_back({stream, std::string(line)});
      arrived_.notify_all();
    };
  }
  // Blocks until a line holding `part` has arrived; a failure when the child
  // ends first (or the tests' guard against a hang runs out).
  ::testing::AssertionResult wait_for(std::string_view part, const shell::RunningChild& child) {
    const std::string what = "a line holding \"" + std::string(part) + "\"";
    const auto deadline = vrl::testing::hang_deadline();
    std::unique_lock lock(mutex_);
    for (;;) {
      for (const auto& line : lines_) {
        if (line.text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
      }
      if (child.exit()) return ::testing::AssertionFailure() << "the child ended before " << what;
      if (std::chrono::steady_clock::now() >= deadline) return vrl::testing::gave_up_waiting_for(what);
      // The child's end comes without a line: look again now and then.
      arrived_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  std::vector<std::string> of(shell::ChildStream stream) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) {
      if (line.stream == stream) texts.push_back(line.text);
    }
    return texts;
  }
  bool any_holds(std::string_view part) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  struct Line {
    shell::ChildStream stream;
    std::string text;
  };
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Line> lines_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A provisioned server folder: the launch-argument file names the fake
// server's jar, the EULA is accepted and the job goes at `chunk_millis`.
struct FakeServerFolder {
  vrl::testing::TempDir dir;
  std::filesystem::path root = dir.path() / "server";
  std::string args_file = "libraries/net/neoforged/neoforge/21.1.77/unix_args.txt";

  FakeServerFolder() {
    write_text(root / args_file, std::string("-cp ") + VRL_FAKE_SERVER_JAR + " FakeNeoforgeServer\n");
    write_text(root / "eula.txt", "eula=true\n");
    settings("mode=normal\nchunkMillis=20\n");
  }
  void settings(const std::string& lines) { write_text(root / "fake-server.properties", lines); }
  // The server's arguments for a world in the server folder.
  std::vector<std::string> command(const std::string& world = "world") const {
    return {VRL_JAVA_EXECUTABLE, "-Xmx128M", "@" + (root / args_file).string(), "nogui", "--universe", root.string(),
            "--world",           world};
  }
  // A job of `chunks` chunks for the fake's companion mod.
  void stage_job(const std::string& job_id, int chunks) const {
    std::string list;
    for (int i = 0; i < chunks; ++i) list += (i ? "," : "") + std::string("{\"x\":") + std::to_string(i) + ",\"z\":0}";
    write_text(root / "config/veyra_pregen/job.json",
               "{\"jobId\":\"" + job_id +
                   "\",\"operation\":\"generate\",\"stopServerOnComplete\":false,"
                   "\"resourceLimits\":{\"maxWorkers\":2},\"chunks\":[" +
                   list + "]}");
  }
};

}  // namespace vrl::pregen::testing
