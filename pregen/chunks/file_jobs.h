#pragma once
// The per-file work of a package, a reset and a restore, run on a few
// threads at once: most of each file's time is waiting for the disk to
// confirm a sync, and those waits overlap. Jobs start in index order; after
// the first failure no new job starts.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/result.h"

namespace vrl::pregen {

inline constexpr std::size_t kFileWorkers = 8;

// Runs job(i) for each i below `count` on up to `workers` threads. Whenever
// more jobs have succeeded, `progress` is called on the calling thread with
// the flags of the jobs done so far (calls coalesce while it runs); its
// failure also stops new jobs. Answers the failure of the job with the
// lowest index, else that of `progress`. Workers ask the calling thread's
// durable-write hook, so a simulated crash reaches them.
Status run_file_jobs(std::size_t count, std::size_t workers, const std::function<Status(std::size_t)>& job,
                     const std::function<Status(const std::vector<bool>& done)>& progress = {});

// Bytes of whole files held in memory at once by the jobs: a file larger
// than the limit waits until it is alone.
class ByteBudget {
 public:
  explicit ByteBudget(std::uint64_t limit) : limit_(limit) {}

  class Share {
   public:
    Share(ByteBudget& budget, std::uint64_t bytes);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    ByteBudget& budget_;
    std::uint64_t bytes_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

inline constexpr std::uint64_t kFileBytesInFlight = 48u * 1024u * 1024u;

}  // namespace vrl::pregen
