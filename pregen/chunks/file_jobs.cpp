/*
 * Runs indexed jobs on a small thread pool and limits how many file bytes they hold at once.
 * Workers take indexes from a shared board and record each result there, while the calling thread
 * waits on the same board and passes snapshots to `progress`. Failures are collected and chosen
 * after the pool has joined. ByteBudget is separate: a job blocks in a Share's constructor until
 * its bytes fit.
 */
#include "pregen/chunks/file_jobs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell/durable_write_points.h"

namespace vrl::pregen {

namespace {

// `mutex` guards every field while workers run. `grew` means a job has succeeded since the last
// snapshot.
struct JobBoard {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t running_workers = 0;
  bool stop = false;
  bool grew = false;
  std::vector<bool> done;
  std::vector<std::optional<std::string>> failures;
};

}  // namespace

Status run_file_jobs(std::size_t count, std::size_t workers, const std::function<Status(std::size_t)>& job,
                     const std::function<Status(const std::vector<bool>& done)>& progress) {
  JobBoard board;
  board.done.assign(count, false);
  board.failures.assign(count, std::nullopt);
  const std::size_t threads = std::max<std::size_t>(1, std::min(workers, count));
  // With no jobs no thread starts, so this must be 0 or the progress loop would wait forever.
  board.running_workers = count == 0 ? 0 : threads;
  const auto hook = shell::durable_write_hook();

  auto work = [&] {
    shell::durable_write_hook() = hook;
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(board.mutex);
        if (board.stop || board.next == count) break;
        index = board.next++;
      }
      Status result = job(index);
      std::lock_guard lock(board.mutex);
      if (result) {
        board.done[index] = true;
        board.grew = true;
      } else {
        board.failures[index] = std::move(result.error());
        board.stop = true;
      }
      board.changed.notify_all();
    }
    std::lock_guard lock(board.mutex);
    --board.running_workers;
    board.changed.notify_all();
  };

  std::vector<std::jthread> pool;
  for (std::size_t i = 0; i < threads && count > 0; ++i) pool.emplace_back(work);
  std::optional<std::string> progress_failure;
  // The calling thread reports progress while the pool works.
  while (progress) {
    std::vector<bool> snapshot;
    {
      std::unique_lock lock(board.mutex);
      board.changed.wait(lock, [&] { return board.grew || board.running_workers == 0; });
      // `grew` is tested before leaving, so the last successes are reported even when the workers
      // have already ended.
      if (!board.grew) break;
      board.grew = false;
      snapshot = board.done;
    }
    // After a failed report the loop keeps waiting for the workers to end but reports no more.
    if (progress_failure) continue;
    if (auto reported = progress(snapshot); !reported) {
      progress_failure = std::move(reported.error());
      std::lock_guard lock(board.mutex);
      board.stop = true;
    }
  }
  // Destroying the jthreads joins them, so the board can be read below without its lock.
  pool.clear();
  // Index order decides, not time: if job 5 fails first and job 2 after it, job 2's failure is
  // answered.
  for (auto& failure : board.failures) {
    if (failure) return fail(std::move(*failure));
  }
  if (progress_failure) return fail(std::move(*progress_failure));
  return {};
}

ByteBudget::Share::Share(ByteBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
  std::unique_lock lock(budget_.mutex_);
  // With a limit of 48 and 40 in use, a share of 10 waits. A share of 60 waits until nothing is in
  // use.
  budget_.freed_.wait(lock, [&] { return budget_.used_ == 0 || budget_.used_ + bytes_ <= budget_.limit_; });
  budget_.used_ += bytes_;
}

ByteBudget::Share::~Share() {
  std::lock_guard lock(budget_.mutex_);
  budget_.used_ -= bytes_;
  // Waiters need different amounts, so all are woken to test their own.
  budget_.freed_.notify_all();
}

}  // namespace vrl::pregen
