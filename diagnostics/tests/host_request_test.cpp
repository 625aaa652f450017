// The host's request reader: what a line must hold, and the text of each
// refusal, which the page and scripts read back from the host's answer.
#include <gtest/gtest.h>

#include "diagnostics/host_request.h"

namespace vrl::diagnostics::testing {
namespace {

// Every request member's kind, the request itself, and the order of the
// checks: repeats first, then each member's type in listed order, then the
// two members every request needs.
TEST(HostRequest, RefusalsNameTheMemberAndWhatItMustBe) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"([])", "a request must be a JSON object"},
      {R"(null)", "a request must be a JSON object"},
      {R"({"command":"shutdown"})", "missing member requestId"},
      {R"({"requestId":null,"command":"shutdown"})", "missing member requestId"},
      {R"({"requestId":"a"})", "missing member command"},
      {R"({"requestId":1,"command":"shutdown","revision":5})", "invalid type of member requestId: expected a string"},
      {R"({"command":5,"revision":5})", "invalid type of member command: expected a string"},
      {R"({"requestId":"a","command":"shutdown","baseRevision":true})",
       "invalid type of member baseRevision: expected a string"},
      {R"({"requestId":"a","command":"shutdown","minBlockX":"1"})",
       "invalid type of member minBlockX: expected a number"},
      {R"({"requestId":"a","command":"shutdown","gridSize":1.5})",
       "invalid type of member gridSize: expected an integer that fits a signed 32-bit integer"},
      {R"({"requestId":"a","command":"shutdown","gridSize":2147483648})",
       "invalid type of member gridSize: expected an integer that fits a signed 32-bit integer"},
      {R"({"requestId":"a","command":"shutdown","gridSize":-2147483649})",
       "invalid type of member gridSize: expected an integer that fits a signed 32-bit integer"},
      {R"({"requestId":"a","command":"shutdown","topN":-1})",
       "invalid type of member topN: expected a non-negative integer"},
      {R"({"requestId":"a","command":"shutdown","topN":1.0})",
       "invalid type of member topN: expected a non-negative integer"},
      {R"({"requestId":"a","command":"shutdown","databasePath":7})",
       "invalid type of member databasePath: expected a string"},
      {R"({"requestId":"a","command":"shutdown","changes":{}})",
       "invalid type of member changes: expected an array of stack changes"},
      {R"({"requestId":"a","command":"shutdown","changes":[1]})",
       "invalid member changes: a stack change must be an object"},
      {R"({"requestId":"a","command":"shutdown","changes":[{"kind":"noise","resource":"n","pointer":"/a","value":1},{"kind":"noise"}]})",
       "invalid member changes: a stack change needs a pointer text"},
      {R"({"requestId":"a","command":"shutdown","payload":1,"payload":2})", "duplicate member payload"},
      {R"({"requestId":"a","requestId":"b","command":"shutdown"})", "duplicate member requestId"},
      // A repeat is found before a wrong type; members the host does not know may repeat.
      {R"({"requestId":"a","command":"x","gridSize":"x","zeta":1,"zeta":2,"topN":1,"topN":2})",
       "duplicate member topN"},
      {R"({"requestId":"a","command":"x","zeta":1,"zeta":2,"gridSize":"x"})",
       "invalid type of member gridSize: expected an integer that fits a signed 32-bit integer"},
      // The first wrong member in listed order, whatever the line's order.
      {R"({"levelMaxY":"b","levelMinY":"a","requestId":"a","command":"shutdown"})",
       "invalid type of member levelMinY: expected a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto request = parse_host_request(c.line, {});
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), c.error);
  }
}

TEST(HostRequest, NullIsAbsentAndOtherMembersAreIgnored) {
  auto request = parse_host_request(
      R"({"requestId":"r","command":"metrics","revision":null,"payload":null,"gridSize":-8,"topN":0,)"
      R"("minBlockX":3,"changes":[{"kind":"noise","resource":"n","pointer":"/a","value":2}],)"
      R"("other":{"x":1,"x":2},"seaLevel":null})",
      {});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->request_id, "r");
  EXPECT_EQ(request->command, "metrics");
  EXPECT_FALSE(request->revision);
  EXPECT_FALSE(request->payload);
  EXPECT_FALSE(request->sea_level);
  EXPECT_EQ(request->grid_size, -8);
  EXPECT_EQ(request->top_n, 0u);
  EXPECT_EQ(request->min_block_x, 3.0);
  ASSERT_TRUE(request->changes);
  ASSERT_EQ(request->changes->size(), 1u);
  EXPECT_EQ(request->changes->front().resource, "n");
  EXPECT_EQ(request->changes->front().value, 2.0);
}

}  // namespace
}  // namespace vrl::diagnostics::testing
