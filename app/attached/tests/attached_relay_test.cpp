/*
 * Runs one AttachedControlRelay per test, with a lambda in place of the event stream and resolve()
 * in place of the page. relay() blocks its caller until an answer, a timeout or a failed emit, so
 * the test that answers it runs it on a second thread. Each relay test ends with a resolve() for
 * the same id, which shows that this way out cleared the pending entry.
 */
#include "app/attached/attached_relay.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/test_support/test_support.h"

namespace vrl::attached {
namespace {

using namespace std::chrono_literals;

AttachedControlRequest request_with_id(std::string id) {
  AttachedControlRequest request;
  request.protocol = "veyra.vrl.control.v1";
  request.request_id = std::move(id);
  request.command = "tuning.get";
  return request;
}

TEST(AttachedRelay, ThePagesAnswerReachesTheWaitingRelayAndASecondAnswerFindsNothingPending) {
  AttachedControlRelay relay;
  std::promise<json::Json> emitted;
  auto waiting = std::async(std::launch::async, [&] {
    return relay.relay(
        request_with_id("r-1"),
        [&](const json::Json& event) {
          emitted.set_value(event);
          return Status{};
        },
        vrl::testing::kHangGuard);
  });
  // Waits for the event before resolving: a resolve() that ran ahead of the relay would find no
  // pending id and fail.
  EXPECT_EQ(emitted.get_future().get()["requestId"], "r-1");
  ASSERT_TRUE(relay.resolve("r-1", json::SortedJson::parse(R"({"answer":1})")));
  EXPECT_EQ(waiting.get(), json::SortedJson::parse(R"({"answer":1})"));
  EXPECT_EQ(relay.resolve("r-1", nullptr).error(), "attached request r-1 is not pending");
}

TEST(AttachedRelay, WithNoAnswerTheRelayTimesOutAndALateAnswerIsNotPending) {
  AttachedControlRelay relay;
  auto answer = relay.relay(
      request_with_id("r-2"), [](const json::Json&) { return Status{}; }, 1ms);
  // The 30 seconds are fixed text in the message; the wait here is the 1ms passed in.
  EXPECT_EQ(json::dump_compact(answer),
            R"({"error":{"code":"DESKTOP_RELAY_TIMEOUT","message":"Desktop did not answer within 30 seconds."},)"
            R"("ok":false,"requestId":"r-2","schema":"veyra.vrl.cli-response.v1"})");
  EXPECT_EQ(relay.resolve("r-2", nullptr).error(), "attached request r-2 is not pending");
}

TEST(AttachedRelay, AFailedEmitAnswersRelayFailedAndLeavesNothingPending) {
  AttachedControlRelay relay;
  // With the long guard as its timeout, this answer has to come from the failed emit and not from
  // an expired wait.
  auto answer = relay.relay(
      request_with_id("r-3"), [](const json::Json&) { return Status(fail("the event streams are closed")); },
      vrl::testing::kHangGuard);
  EXPECT_EQ(json::dump_compact(answer),
            R"({"error":{"code":"DESKTOP_RELAY_FAILED","message":"the event streams are closed"},)"
            R"("ok":false,"requestId":"r-3","schema":"veyra.vrl.cli-response.v1"})");
  EXPECT_EQ(relay.resolve("r-3", nullptr).error(), "attached request r-3 is not pending");
}

TEST(AttachedRelay, TheNewestReadyPageComesFirstAndAPageMarkedAgainMovesToTheFront) {
  AttachedControlRelay relay;
  relay.mark_page_ready("a");
  relay.mark_page_ready("b");
  relay.mark_page_ready("a");
  // "a" was marked twice but is listed once.
  EXPECT_EQ(relay.ready_pages(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vrl::attached
