/*
 * Exercises the separate parts behind the local bridge: the launch token, the host and origin
 * checks, the event streams, the shared limit on held bytes and the pool for blocking jobs. Each
 * test builds its own objects, so no state passes between them. Where threads or streams must
 * wait, a generous time limit turns a hang into a failure, and a wait of zero shows that nothing
 * is queued.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/json_io.h"
#include "platform/shell/blocking_pool.h"
#include "platform/shell/body_budget.h"
#include "platform/shell/event_hub.h"
#include "platform/shell/launch_token.h"
#include "platform/shell/request_guard.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

using namespace std::chrono_literals;
using vrl::testing::kHangGuard;

// Each hex digit carries 4 bits, so 64 digits make 256.
TEST(LaunchToken, Is256RandomBitsInLowerCaseHex) {
  auto first = make_launch_token();
  auto second = make_launch_token();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(token_matches(*first, *first));
  EXPECT_FALSE(token_matches(*first, *second));
  EXPECT_FALSE(token_matches(*first, first->substr(0, 63)));
  // Two empty strings are equal but still no match, so a token that was never set lets nobody in.
  EXPECT_FALSE(token_matches("", ""));
}

// Both checks compare the whole text, port included: another port, https, capital letters or a
// trailing slash all fail. A request without an origin passes, but one with an empty host does
// not.
TEST(RequestGuard, OnlyThisProgramsOwnAddressPasses) {
  struct Case {
    const char* host;
    std::optional<std::string_view> origin;
    bool host_ok, origin_ok;
  } cases[] = {
      {"127.0.0.1:4000", std::nullopt, true, true},
      {"localhost:4000", "http://localhost:4000", true, true},
      {"127.0.0.1:4000", "http://127.0.0.1:4000", true, true},
      {"127.0.0.1:4001", "http://127.0.0.1:4001", false, false},
      {"evil.example:4000", "http://evil.example", false, false},
      {"127.0.0.1", "https://127.0.0.1:4000", false, false},
      {"", "null", false, false},
      {"LOCALHOST:4000", "http://127.0.0.1:4000/", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_allowed(c.host, 4000), c.host_ok) << c.host;
    EXPECT_EQ(origin_allowed(c.origin, 4000), c.origin_ok) << c.origin.value_or("(none)");
  }
}

// Each stream has a queue of its own, so reading the event from one does not take it from the
// other.
TEST(EventHub, DeliversEachEventToEveryOpenStream) {
  EventHub hub;
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  hub.publish("vrl-update-progress", json::Json{{"phase", "download"}, {"percent", 12.5}});
  const std::string expected = "event: vrl-update-progress\ndata: {\"phase\":\"download\",\"percent\":12.5}\n\n";
  EXPECT_EQ(a->next(kHangGuard), expected);
  EXPECT_EQ(b->next(kHangGuard), expected);
  EXPECT_EQ(a->next(0ms), std::nullopt);
  // Line breaks inside data stay escaped, so one event is one data line.
  hub.publish("vrl-control-request", json::Json{{"text", "a\nb"}});
  EXPECT_EQ(a->next(kHangGuard), "event: vrl-control-request\ndata: {\"text\":\"a\\nb\"}\n\n");
}

TEST(EventHub, AnEventForOnePageGoesToThatPagesStreamsAlone) {
  EventHub hub;
  auto page = hub.subscribe("page-a");
  auto other = hub.subscribe("page-b");
  auto unnamed = hub.subscribe();
  EXPECT_TRUE(hub.publish_to("page-a", "vrl-control-request", json::Json{{"requestId", "r1"}}));
  EXPECT_EQ(page->next(kHangGuard), "event: vrl-control-request\ndata: {\"requestId\":\"r1\"}\n\n");
  EXPECT_EQ(other->next(0ms), std::nullopt);
  EXPECT_EQ(unnamed->next(0ms), std::nullopt);
  // Dropping the handle ends the subscription. The next publish_to then returns false, although
  // two other streams are still open, because none belongs to this page.
  page.reset();
  EXPECT_FALSE(hub.publish_to("page-a", "vrl-control-request", json::Json{{"requestId", "r2"}}));
}

// Closing keeps what is already queued but takes nothing new: the first read gives "handoff", and
// "late" never arrives.
TEST(EventHub, AClosedStreamHandsOverWhatWasQueuedThenNothing) {
  EventHub hub;
  auto stream = hub.subscribe();
  hub.publish("vrl-update-progress", json::Json{{"stage", "handoff"}});
  hub.close();
  hub.publish("vrl-update-progress", json::Json{{"stage", "late"}});
  EXPECT_EQ(stream->next(0ms), format_event_block("vrl-update-progress", json::Json{{"stage", "handoff"}}));
  EXPECT_EQ(stream->next(0ms), std::nullopt);
  EXPECT_TRUE(stream->closed());
}

// The kernel's word for the thread's state: 'S' while it sleeps in a wait.
char thread_state(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The line reads like "12 (name) S ...", and the name may itself hold a closing parenthesis.
  // Searching from the end finds the right one, with the state two characters after it.
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

TEST(EventHub, CloseEndsEveryStreamAndLaterSubscriptions) {
  EventHub hub;
  auto open = hub.subscribe();
  std::atomic<pid_t> reader = 0;
  // Starts with a value, so that an empty result afterwards can only have come from next.
  std::optional<std::string> read = "nothing yet";
  std::chrono::steady_clock::duration waited{};
  std::thread waiting([&] {
    // Atomic because the main thread polls it while this one runs; the plain variables set below
    // are read only after the join.
    reader = ::gettid();
    const auto start = std::chrono::steady_clock::now();
    read = open->next(kHangGuard);
    waited = std::chrono::steady_clock::now() - start;
  });
  // Closed only once the reader sleeps in its wait, so that close has to
  // wake it.
  EXPECT_TRUE(vrl::testing::wait_until("the stream's reader to wait",
                                       [&] { return reader != 0 && thread_state(reader) == 'S'; }));
  hub.close();
  waiting.join();
  EXPECT_EQ(read, std::nullopt);
  EXPECT_LT(waited, kHangGuard) << "the reader was woken by its time limit, not by close";
  EXPECT_TRUE(open->closed());
  EXPECT_TRUE(hub.subscribe()->closed());
}

// hold sets the share's whole size and does not add to it. With 60 held, 41 more would make 101
// and is refused, while 40 fills the 100 exactly. A refused call leaves the share at its former
// size.
TEST(BodyBudget, SharesTogetherStayWithinTheTotalAndGoBackWhenTheyEnd) {
  BodyBudget budget(100);
  auto first = std::make_unique<BodyBudget::Share>(budget);
  BodyBudget::Share second(budget);
  EXPECT_TRUE(first->hold(60));
  EXPECT_FALSE(second.hold(41));  // refused, holding nothing still
  EXPECT_EQ(budget.held(), 60u);
  EXPECT_TRUE(second.hold(40));
  EXPECT_FALSE(first->hold(61));  // a share's own growth counts as well
  EXPECT_EQ(budget.held(), 100u);
  EXPECT_TRUE(second.hold(10));  // and what it gives up goes back
  EXPECT_EQ(budget.held(), 70u);
  first.reset();
  EXPECT_EQ(budget.held(), 10u);
  // The temporary share brings the total to 100 and gives its 90 back at the end of this
  // statement, so 10 remain.
  EXPECT_TRUE(BodyBudget::Share(budget).hold(90));
  EXPECT_EQ(budget.held(), 10u);
}

std::string current_thread_name() {
  // Linux thread names have at most 15 characters and a terminator, so they fit; the zeros leave
  // an empty name if the call fails.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(BlockingPool, RunsJobsOnNamedThreadsAndReportsAFailedJob) {
  BlockingPool pool(4);
  auto name = pool.run([] { return current_thread_name(); });
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->starts_with("vrl-blocking-")) << *name;

  // The exception must not leave the pool's thread, where it would end the program; the caller
  // gets its text as an error instead.
  auto broken = pool.run([]() -> int { throw std::runtime_error("index out of range"); });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "job failed: index out of range");
  EXPECT_TRUE(pool.run([] {}));  // the pool goes on
}

TEST(BlockingPool, JobsThatWaitForEachOtherAllRun) {
  // Four jobs that only finish together: a pool that did not start a thread
  // per waiting job (up to its ceiling) would hang here.
  BlockingPool pool(8);
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  std::vector<std::thread> callers;
  std::atomic<int> done = 0;
  for (int i = 0; i < 4; ++i) {
    // run returns only with the job's result, so each job needs a calling thread of its own;
    // called in turn from one thread, the first would wait for the others in vain.
    callers.emplace_back([&] {
      auto result = pool.run([&] {
        std::unique_lock lock(mutex);
        ++arrived;
        all_in.notify_all();
        // Waiting releases the mutex, which lets the other jobs in to count themselves. The
        // condition is checked before sleeping, so the last to arrive goes straight on, and on a
        // timeout the job returns false.
        return all_in.wait_for(lock, kHangGuard, [&] { return arrived == 4; });
      });
      // Counts a job only if the pool ran it and it saw all four arrive.
      if (result && *result) ++done;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(done, 4);
}

}  // namespace
}  // namespace vrl::shell
