// The host's line bound in process, with a small limit: a line beyond it is
// answered REQUEST_INVALID for "unknown", skipped to its line feed, and the
// next line is served.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/headless_host.h"
#include "diagnostics/host_line_reader.h"

namespace vrl::diagnostics {
namespace {

// Runs the whole host over in-memory streams and returns all it wrote. Only the byte limit is
// changed; the other parse limits keep their defaults.
std::string run_host_over(const std::string& input, std::size_t max_bytes) {
  // The stream reads straight from the string's own buffer, so the input must outlive it. Mode "r"
  // never writes, which is why the cast is acceptable.
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  json::ParseLimits limits;
  limits.max_bytes = max_bytes;
  EXPECT_TRUE(run_headless_host(in, out, limits));
  std::fclose(in);
  // The buffer and size of a memory stream are only settled after a flush or close, so the copy
  // below must come after this; the buffer is then released with free.
  std::fclose(out);
  std::string written(buffer, size);
  std::free(buffer);
  return written;
}

// A request of exactly `bytes` bytes: white space pads the object.
std::string request_of(std::size_t bytes, const std::string& id) {
  std::string line = R"({"requestId":")" + id + R"(","command":"nope")";
  // For 64 bytes and id "a" the text so far is 33 bytes, so 30 spaces and the brace make 64. The
  // size asked for must be at least one more than the text, or the unsigned subtraction wraps.
  line += std::string(bytes - line.size() - 1, ' ') + "}";
  return line;
}

std::string unsupported(const std::string& id) {
  return R"({"error":{"code":"COMMAND_UNSUPPORTED","message":"unsupported host command nope"},"ok":false,)"
         R"("requestId":")" +
         id +
         R"(","schema":"veyra.vrl.cli-response.v1"})"
         "\n";
}

// The count is the full length of the skipped line, not the part that was kept, and leaves out the
// line ending: 100000 bytes followed by "\r\n" report 100000.
std::string too_long(std::size_t bytes) {
  return R"({"error":{"code":"REQUEST_INVALID","message":"request line of )" + std::to_string(bytes) +
         R"( bytes exceeds the limit of 64 bytes"},"ok":false,"requestId":"unknown","schema":"veyra.vrl.cli-response.v1"})"
         "\n";
}

TEST(HeadlessHostLimits, ALineBeyondTheLimitIsAnsweredAndSkipped) {
  // At 64 bytes the request is served even though a carriage return follows, so that byte is not
  // held against the limit; 65 bytes is the first size refused.
  const struct {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"exactly the limit, with a carriage return", request_of(64, "a") + "\r\n", unsupported("a")},
      {"one byte over", request_of(65, "b") + "\n" + request_of(40, "c") + "\n", too_long(65) + unsupported("c")},
      {"far over, then a line", request_of(100000, "d") + "\r\n" + request_of(40, "e") + "\n",
       too_long(100000) + unsupported("e")},
      {"far over at the end of input", request_of(100000, "f"), too_long(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_host_over(c.input, 64), c.output);
  }
}

TEST(HeadlessHostLimits, TheReaderSkipsAnOversizedLineToItsFeed) {
  const std::string input = std::string(100000, 'x') + "\nnext\n";
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  auto first = read_host_line(in, 64);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, HostLine::Kind::too_long);
  EXPECT_EQ(first->length, 100000u);
  auto second = read_host_line(in, 64);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, HostLine::Kind::line);
  EXPECT_EQ(second->text, "next");
  // The end of input comes back as a successful result of its own kind, so callers can tell it
  // from a read failure.
  auto end = read_host_line(in, 64);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, HostLine::Kind::end);
  std::fclose(in);
}

}  // namespace
}  // namespace vrl::diagnostics
