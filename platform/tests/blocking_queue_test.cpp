/*
 * Checks a queue shared between threads: the order items come out in, what closing does to both
 * ends, timed waits, and the two ways a full queue can act. A push tells by its result whether the
 * item was accepted, and a pop gives an empty optional once the queue is closed and drained. Where
 * a test blocks a thread, it makes room or closes the queue before joining that thread, or the
 * join would never return.
 */
#include "platform/blocking_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <thread>
#include <vector>

namespace vrl {
namespace {

using namespace std::chrono_literals;

TEST(BlockingQueue, ClosingRefusesProducersAndLetsConsumersDrainFirst) {
  BlockingQueue<int> queue;
  ASSERT_TRUE(queue.push(1));
  ASSERT_TRUE(queue.push(2));
  queue.close();
  EXPECT_FALSE(queue.push(3));
  EXPECT_EQ(queue.pop(), 1);
  EXPECT_EQ(queue.pop(), 2);
  EXPECT_EQ(queue.pop(), std::nullopt);
  EXPECT_EQ(queue.pop_for(1ms), std::nullopt);
}

TEST(BlockingQueue, CloseWakesAWaitingConsumer) {
  BlockingQueue<int> queue;
  // Starts with a value, so the empty result checked at the end can only come from the consumer's
  // own pop.
  std::optional<int> got = 7;
  std::thread consumer([&] { got = queue.pop(); });
  // Gives the consumer time to block in pop. If it starts late and finds the queue already closed,
  // the expected result is the same.
  std::this_thread::sleep_for(10ms);
  queue.close();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(BlockingQueue, CloseAndTakeHandsBackWhatWasQueued) {
  BlockingQueue<int> queue;
  queue.push(4);
  queue.push(5);
  const auto taken = queue.close_and_take();
  // Copied through iterators, so the check settles the order, oldest first, without depending on
  // the container that is returned.
  EXPECT_EQ(std::vector<int>(taken.begin(), taken.end()), (std::vector<int>{4, 5}));
  EXPECT_EQ(queue.pop(), std::nullopt);
  EXPECT_FALSE(queue.push(6));
}

TEST(BlockingQueue, PopForGivesNothingWhenTheWaitPasses) {
  BlockingQueue<int> queue;
  EXPECT_EQ(queue.pop_for(5ms), std::nullopt);
  queue.push(8);
  EXPECT_EQ(queue.pop_for(5ms), 8);
}

// With room for two, pushing 3 drops 1, 4 drops 2 and 5 drops 3. Each of these pushes still
// reports success, as the new item was accepted.
TEST(BlockingQueue, AFullQueueThatDropsTheOldestKeepsTheNewest) {
  BlockingQueue<int> queue(2, WhenFull::drop_oldest);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(queue.push(i));
  const auto kept = queue.close_and_take();
  EXPECT_EQ(std::vector<int>(kept.begin(), kept.end()), (std::vector<int>{4, 5}));
}

TEST(BlockingQueue, AFullQueueMakesTheProducerWaitForRoomOrClose) {
  BlockingQueue<int> queue(1, WhenFull::wait);
  ASSERT_TRUE(queue.push(1));
  // Written only after push returns, so false below means that the producer has not got past its
  // push.
  std::atomic<bool> pushed{false};
  std::thread producer([&] { pushed = queue.push(2); });
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(pushed);  // still waiting for room
  EXPECT_EQ(queue.pop(), 1);
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(queue.pop(), 2);

  // The queue is empty again here, so this item takes the only slot and the next push has to wait.
  ASSERT_TRUE(queue.push(3));
  // Three states: -1 until push returns, then 0 for refused or 1 for accepted.
  std::atomic<int> refused{-1};
  std::thread blocked([&] { refused = queue.push(4) ? 1 : 0; });
  std::this_thread::sleep_for(10ms);
  queue.close();
  blocked.join();
  EXPECT_EQ(refused, 0);
}

TEST(BlockingQueue, ManyProducersAndConsumersDeliverEveryItemOnce) {
  constexpr int kProducers = 4, kConsumers = 4, kEach = 2000;
  // Both capacities must deliver all 8000 items, so a queue built without a WhenFull argument may
  // not drop any.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{3}}) {
    BlockingQueue<int> queue(capacity);
    // Each consumer appends only to its own vector, which needs no lock; the vectors are read
    // after the joins.
    std::vector<std::vector<int>> received(kConsumers);
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
      consumers.emplace_back([&, c] {
        while (auto item = queue.pop()) received[c].push_back(*item);
      });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        // Producer p sends 2000p to 2000p + 1999, so dividing an item by kEach gives back its
        // producer: 4001 is the second item of producer 2.
        for (int i = 0; i < kEach; ++i) queue.push(p * kEach + i);
      });
    }
    // Producers must finish before the close, which would refuse their remaining items. The
    // consumers' loops end only after it.
    for (auto& producer : producers) producer.join();
    queue.close();
    for (auto& consumer : consumers) consumer.join();

    std::vector<int> seen(kProducers * kEach, 0);
    for (const auto& items : received) {
      // Each producer's items keep their order for any one consumer.
      std::vector<int> last(kProducers, -1);
      for (int item : items) {
        ++seen[item];
        EXPECT_GT(item, last[item / kEach]);
        last[item / kEach] = item;
      }
    }
    // Counts the items seen exactly once, so a lost item and a doubled one both lower the total.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kProducers * kEach) << "capacity " << capacity;
  }
}

}  // namespace
}  // namespace vrl
