#pragma once
// A second party that keeps exchanging a folder (or a file) with a symbolic
// link beside it (renameat2 with RENAME_EXCHANGE, as fast as it can), so
// that the name the program checked names the link a moment later and the
// other way round. The exchanges start before the constructor returns and
// stop in stop() or the destructor, which leaves the folder back under its
// own name.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/test_support/hang_guard.h"

namespace vrl::testing {

class FolderSwapper {
 public:
  // `folder` is a real folder; a link at `link` (in the same folder) is made
  // to point at `outside`, owned by `link_owner` when one is given (as
  // another user would plant it; only root can give a link away).
  FolderSwapper(std::filesystem::path folder, std::filesystem::path link, const std::filesystem::path& outside,
                std::optional<uid_t> link_owner = std::nullopt)
      : folder_(std::move(folder)), link_(std::move(link)) {
    std::filesystem::create_directory_symlink(outside, link_);
    if (link_owner) {
      EXPECT_EQ(::lchown(link_.c_str(), *link_owner, *link_owner), 0) << link_;
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) {
          ++exchanges_;
        } else {
          error_ = errno;
          return;
        }
      }
    });
    EXPECT_TRUE(wait_until("the first exchange of " + folder_.string(), [this] { return exchanges_ > 0 || error_; }));
  }

  // Ends the exchanges and leaves both names as they are, for a look at
  // what the program left there.
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }

  ~FolderSwapper() {
    stop();
    if (exchanges_ % 2 == 1) {
      ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
    }
    std::filesystem::remove(link_);
    EXPECT_EQ(error_, 0) << "exchanging " << folder_ << " failed";
  }

  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

  std::uint64_t exchanges() const { return exchanges_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path link_;
  std::atomic<bool> stop_ = false;
  std::atomic<std::uint64_t> exchanges_ = 0;
  std::atomic<int> error_ = 0;
  std::thread thread_;
};

}  // namespace vrl::testing
