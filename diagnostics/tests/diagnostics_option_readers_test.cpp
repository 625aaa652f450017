/*
 * Checks the option readers at two levels. The text parsers answer nullopt for anything outside
 * their grammar, and the option readers turn that into an error naming the option. Absence,
 * emptiness and non-finite values are treated differently from reader to reader, so each has its
 * own test.
 */
#include "diagnostics/option_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vrl::diagnostics {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The whole text must be a number, so a blank on either side or a trailing letter refuses it. A
// value too large for a double is not refused: 1e400 becomes infinity.
TEST(OptionReaders, NumberGrammar) {
  const struct {
    const char* text;
    std::optional<double> value;  // nullopt: does not parse; NaN checked apart
  } cases[] = {
      {"64", 64.0},    {"64.0", 64.0}, {"6.4e1", 64.0}, {"+5", 5.0},   {"-7.25", -7.25},
      {".5", 0.5},     {"5.", 5.0},    {"1E-2", 0.01},  {"inf", kInf}, {"-Infinity", -kInf},
      {"1e400", kInf}, {"", {}},       {" 5", {}},      {"5 ", {}},    {"abc", {}},
      {".", {}},       {"e5", {}},     {"1e", {}},      {"+-5", {}},   {"0x10", {}},
      {"nan(1)", {}},  {"infin", {}},  {"1,5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number_text(c.text), c.value) << c.text;
  // NaN is unequal to itself, so these cannot go through the equality check above.
  for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
    auto value = parse_number_text(text);
    ASSERT_TRUE(value) << text;
    EXPECT_TRUE(std::isnan(*value)) << text;
  }
}

// The integer reader takes the signed 32-bit range: 2147483647 passes and 2147483648 does not. It
// also refuses 1.0, which the number reader would take. Both treat an empty value as a missing
// option; --zz is not in the list at all.
TEST(OptionReaders, TypedReaders) {
  const CliOptions options = {{"--a", "64.0"},        {"--b", "inf"},       {"--c", "abc"}, {"--d", ""},
                              {"--e", "+7"},          {"--f", "-7"},        {"--g", "1.0"}, {"--h", "2147483648"},
                              {"--i", "-2147483648"}, {"--j", "2147483647"}};
  EXPECT_EQ(require_number_option(options, "--a").value(), 64.0);
  EXPECT_EQ(require_number_option(options, "--b").error().message, "--b must be finite");
  EXPECT_EQ(require_number_option(options, "--c").error().message, "--c must be a number");
  EXPECT_EQ(require_number_option(options, "--d").error().message, "missing required option --d");
  EXPECT_EQ(require_number_option(options, "--zz").error().message, "missing required option --zz");
  EXPECT_EQ(require_integer_option(options, "--e").value(), 7);
  EXPECT_EQ(require_integer_option(options, "--f").value(), -7);
  EXPECT_EQ(require_integer_option(options, "--g").error().message, "--g must be an integer");
  EXPECT_EQ(require_integer_option(options, "--h").error().message, "--h must be an integer");
  EXPECT_EQ(require_integer_option(options, "--i").value(), -2147483648);
  EXPECT_EQ(require_integer_option(options, "--j").value(), 2147483647);
  EXPECT_EQ(require_integer_option(options, "--d").error().message, "missing required option --d");
  EXPECT_EQ(require_integer_option(options, "--d").error().code, "ARGUMENT_INVALID");
}

TEST(OptionReaders, SeaLevel) {
  // Absent, the stack's own sea level holds.
  EXPECT_EQ(sea_level_option({}).value(), std::nullopt);
  // Infinity and NaN are let through here, though require_number_option() refuses infinity. An
  // empty value counts as a bad number, not as an absent option.
  EXPECT_EQ(sea_level_option({{"--sea-level", "-inf"}}).value(), -kInf);
  // The first value() opens the result, the second the optional inside it.
  EXPECT_TRUE(std::isnan(sea_level_option({{"--sea-level", "nan"}}).value().value()));
  EXPECT_EQ(sea_level_option({{"--sea-level", ""}}).error().message, "--sea-level must be a number");
  EXPECT_EQ(sea_level_option({{"--sea-level", "x"}}).error().message, "--sea-level must be a number");
}

// The second argument is the answer when the option is absent and does not cap an explicit one:
// 256 is accepted with 6 usable threads.
TEST(OptionReaders, Threads) {
  // Absent: every usable thread, as the caller counts them.
  EXPECT_EQ(threads_option({}, 6).value(), 6u);
  EXPECT_EQ(threads_option({{"--threads", "1"}}, 6).value(), 1u);
  EXPECT_EQ(threads_option({{"--threads", "+256"}}, 6).value(), 256u);
  for (const char* text : {"0", "257", "-3", "1.0", "x", ""}) {
    EXPECT_EQ(threads_option({{"--threads", text}}, 6).error().message, "--threads must be an integer 1..256") << text;
  }
}

// The largest accepted value is 2^64 - 1. One more is refused instead of wrapping to 0, and a
// minus sign is refused too.
TEST(OptionReaders, UnsignedGrammar) {
  EXPECT_EQ(parse_unsigned_text("+5"), 5u);
  EXPECT_EQ(parse_unsigned_text("18446744073709551615"), 18446744073709551615u);
  for (const char* text : {"-1", "18446744073709551616", "", "+", "1.0", " 1"}) {
    EXPECT_EQ(parse_unsigned_text(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vrl::diagnostics
