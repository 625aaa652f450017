/*
 * Passes JSON texts straight to handle_control_request, with no socket and with a lambda in place
 * of the page, and compares the compact JSON that comes back. request_text builds a valid request
 * with chosen members changed, answer_to runs it and counts the relay calls, and failure spells
 * out the expected refusal. Together the tests cover malformed text, the order of the checks, what
 * the relay is given and how its answer is passed on or wrapped.
 */
#include "app/attached/attached_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/attached/control_socket.h"
#include "contract/command_types_json.h"

namespace vrl::attached {
namespace {

constexpr char kSession[] = "vrl-42-0123456789ab";
// 48 characters, so a wrong nonce of the same length can be made by changing the last one.
const std::string kNonce = "0123456789ab" + std::string(36, 'f');

// A request with the members given; "payload" null unless replaced. Values
// are JSON texts, so a test can send a wrong type or leave one out.
std::string request_text(std::vector<std::pair<std::string, std::string>> changes = {}) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"protocol", R"("veyra.vrl.control.v1")"},
      {"sessionId", std::string("\"") + kSession + "\""},
      {"nonce", "\"" + kNonce + "\""},
      {"requestId", R"("r-1")"},
      {"command", R"("tuning.get")"},
      {"payload", "null"},
  };
  // A changed member is erased and then appended, so it moves to the end of the object; the value
  // "-" leaves it out altogether. Values go in unquoted and unescaped, which lets one value carry
  // a second key, as the duplicate nonce case does.
  for (auto& [key, value] : changes) {
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    if (value != "-") members.emplace_back(key, value);
  }
  std::string text = "{";
  // The text is longer than its opening brace once a member is in, so the first member gets no
  // comma before it.
  for (auto& [key, value] : members) text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
  return text + "}";
}

struct Relayed {
  int calls = 0;
  // This default has no "schema" or "ok", so it is not an envelope and would come back wrapped as
  // a result.
  json::SortedJson answer = json::SortedJson::parse(R"({"done":true})");
};

std::string answer_to(const std::string& message, Relayed& relayed) {
  return json::dump_compact(handle_control_request(message, kSession, kNonce, [&](const AttachedControlRequest&) {
    ++relayed.calls;
    return relayed.answer;
  }));
}

// Each "1E2" (3 bytes) is written back as 100.0 (5 bytes): under the limit as
// sent, over it as written back.
constexpr int kGrownNumbers = 180000;

// As sent, the payload is 4 * 180000 + 1 = 720001 bytes: three for each number, the commas between
// them and two brackets.
std::string grown_payload() {
  std::string payload = "[1E2";
  for (int i = 1; i < kGrownNumbers; ++i) payload += ",1E2";
  return payload + "]";
}

std::size_t grown_request_length() {
  // Members stand in the order they are written back, not the order sent. "stateRevision":null
  // counts too, although the request leaves it out.
  const std::string before_payload =
      std::string(R"({"protocol":"veyra.vrl.control.v1","sessionId":"vrl-42-0123456789ab","nonce":")") + kNonce +
      R"(","requestId":"r-1","command":"tuning.get","stateRevision":null,"payload":)";
  // Each number takes 5 bytes and a comma; one comma fewer and two brackets make 6 * 180000 + 1 =
  // 1080001, already over 1048576. The last 1 is the closing brace of the request.
  return before_payload.size() + (6 * kGrownNumbers + 1) + 1;
}

// Keys are in byte order, as the answer's are. The arguments are pasted in unescaped, so they must
// hold no quote or backslash.
std::string failure(const std::string& request_id, const std::string& code, const std::string& message) {
  return R"({"error":{"code":")" + code + R"(","message":")" + message + R"("},"ok":false,"requestId":")" + request_id +
         R"(","schema":"veyra.vrl.cli-response.v1"})";
}

TEST(AttachedRequest, TheChecksRefuseInTheirOrderAndEchoTheRequestIdAsSent) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> changes;
    std::string expected;
  };
  // Where a case breaks several members, the expected code shows which check comes first: the
  // protocol is refused before the nonce and the empty request id are looked at. The white space
  // id is sent as a JSON escape inside a raw string, but expected back as the character itself.
  const std::vector<Case> cases = {
      {"a wrong protocol before a wrong nonce",
       {{"protocol", R"("veyra.vrl.control.v0")"}, {"nonce", R"("guess")"}, {"requestId", R"("")"}},
       failure("", "PROTOCOL_MISMATCH", "Unsupported VRL control protocol.")},
      {"a wrong nonce of the right length",
       {{"nonce", "\"" + kNonce.substr(0, 47) + "e\""}},
       failure("r-1", "AUTH_FAILED", "Session id or launch nonce did not match.")},
      {"another session id",
       {{"sessionId", R"("vrl-43-0123456789ab")"}},
       failure("r-1", "AUTH_FAILED", "Session id or launch nonce did not match.")},
      {"a request id of white space, echoed",
       {{"requestId", R"(" \u3000 ")"}},
       failure(" \u3000 ", "ARGUMENT_INVALID", "requestId is required.")},
      {"a command in upper case",
       {{"command", R"("TUNING.GET")"}},
       failure("r-1", "COMMAND_UNSUPPORTED", "Unsupported attached command TUNING.GET")},
      {"a payload that grows when written back",
       {{"payload", grown_payload()}},
       failure("r-1", "REQUEST_TOO_LARGE",
               "Request is " + std::to_string(grown_request_length()) + " bytes; limit is 1048576.")},
  };
  for (const auto& c : cases) {
    // A fresh count for each case, so a relay call is blamed on the request that caused it.
    Relayed relayed;
    EXPECT_EQ(answer_to(request_text(c.changes), relayed), c.expected) << c.what;
    EXPECT_EQ(relayed.calls, 0) << c.what;
  }
}

TEST(AttachedRequest, ARequestThatIsNotWellFormedIsAnsweredForAnUnknownId) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no payload", request_text({{"payload", "-"}}), "missing field `payload`"},
      {"a key twice", request_text({{"nonce", R"("a","nonce":"b")"}}), "duplicate field `nonce`"},
      {"a number for the command", request_text({{"command", "7"}}), "invalid type for `command`: expected a string"},
      {"a negative revision", request_text({{"stateRevision", "-1"}}),
       "invalid value for `stateRevision`: expected an unsigned 64-bit integer or null"},
      {"a fractional revision", request_text({{"stateRevision", "1.5"}}),
       "invalid value for `stateRevision`: expected an unsigned 64-bit integer or null"},
      {"a list", "[]", "invalid type: expected an attached control request object"},
  };
  for (const auto& c : cases) {
    Relayed relayed;
    EXPECT_EQ(answer_to(c.text, relayed), failure("unknown", "REQUEST_INVALID", c.message)) << c.what;
  }
  Relayed relayed;
  const std::string empty = answer_to("", relayed);
  // Only the code and the id are checked here, which leaves the wording of the parse error free to
  // change.
  EXPECT_NE(empty.find(R"("code":"REQUEST_INVALID")"), std::string::npos);
  EXPECT_NE(empty.find(R"("requestId":"unknown")"), std::string::npos);
  // Text after the object spoils the whole request, so even the readable id "r-1" is not echoed.
  EXPECT_EQ(answer_to(request_text() + " x", relayed).find(R"("requestId":"r-1")"), std::string::npos);
  EXPECT_EQ(relayed.calls, 0);
}

TEST(AttachedRequest, APassingRequestReachesTheRelayWithItsSevenMembers) {
  // Stays null unless the relay runs, so the comparison below also proves that it was called.
  json::Json seen;
  // The revision is the largest unsigned 64-bit value, which a detour through a double would
  // round. "extra" is accepted but does not reach the relay.
  auto answer = handle_control_request(
      request_text({{"stateRevision", "18446744073709551615"},
                    {"payload", R"({"z":1,"a":{"c":2,"b":3}})"},
                    {"extra", "true"},
                    {"command", R"("viewport.get")"}}),
      kSession, kNonce, [&](const AttachedControlRequest& request) {
        seen = contract::record_json(request);
        return json::SortedJson::parse(R"({"schema":"veyra.vrl.cli-response.v1","ok":false,"requestId":"r-1",)"
                                       R"("sessionId":"s","stateRevision":0,"error":{"message":"m","code":"C"}})");
      });
  // The request's own members keep their fixed order, while the keys inside the payload come out
  // sorted.
  EXPECT_EQ(json::dump_compact(seen),
            R"({"protocol":"veyra.vrl.control.v1","sessionId":"vrl-42-0123456789ab","nonce":")" + kNonce +
                R"(","requestId":"r-1","command":"viewport.get","stateRevision":18446744073709551615,)"
                R"("payload":{"a":{"b":3,"c":2},"z":1}})");
  // The page's own envelope passes with all its members, its keys sorted.
  EXPECT_EQ(json::dump_compact(answer), R"({"error":{"code":"C","message":"m"},"ok":false,"requestId":"r-1",)"
                                        R"("schema":"veyra.vrl.cli-response.v1","sessionId":"s","stateRevision":0})");
}

TEST(AttachedRequest, WhatIsNotAnEnvelopeIsWrappedAsTheResultOfASuccess) {
  struct Case {
    const char* relayed;
    const char* result;
  };
  // An envelope needs both the exact v1 schema and a boolean "ok": the first case has the string
  // "true", the second another schema. A list and null are wrapped too, so a null answer still
  // counts as a success.
  const std::vector<Case> cases = {
      {R"({"schema":"veyra.vrl.cli-response.v1","ok":"true"})",
       R"({"ok":"true","schema":"veyra.vrl.cli-response.v1"})"},
      {R"({"schema":"veyra.vrl.cli-response.v2","ok":true})", R"({"ok":true,"schema":"veyra.vrl.cli-response.v2"})"},
      {R"([1,2])", R"([1,2])"},
      {R"(null)", R"(null)"},
  };
  for (const auto& c : cases) {
    Relayed relayed{0, json::SortedJson::parse(c.relayed)};
    // The id has leading spaces but is not all white space, so it passes the check and is echoed
    // untrimmed.
    EXPECT_EQ(answer_to(request_text({{"requestId", R"("  r-2")"}}), relayed),
              std::string(R"({"ok":true,"requestId":"  r-2","result":)") + c.result +
                  R"(,"schema":"veyra.vrl.cli-response.v1"})");
  }
}

}  // namespace
}  // namespace vrl::attached
