/*
 * Reads option text into numbers in two layers. The parse functions know only grammar and range
 * and answer with nothing on bad text; the option functions fetch the value from CliOptions, call
 * them and turn that nothing into an error naming the option. A sign is taken off first and put
 * back at the end, so the digit helpers work on unsigned text alone. The whole text has to match:
 * spaces or trailing characters make it invalid.
 */
#include "diagnostics/option_readers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace vrl::diagnostics {
namespace {

// Only text is lowered, so word must be given in lower case. The cast is needed because
// std::tolower is undefined for negative char values.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::ranges::equal(text, word, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// digits [. digits] [(e|E) [sign] digits], at least one digit in the mantissa.
bool is_decimal_literal(std::string_view text) {
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  // Lets "5." and ".5" through and stops "." and "e5".
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An exponent mark needs digits after it: "1e" and "1e+" are refused.
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  // The empty check is needed because all_of holds for a text of no characters.
  if (digits.empty() || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value above 18446744073709551615 ends here as out of range.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

CliError must_be(std::string_view name, std::string_view what) {
  return argument_invalid(std::string(name) + " must be " + std::string(what));
}

}  // namespace

std::optional<double> parse_number_text(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // One sign at most: std::from_chars takes no leading plus, and the second sign of "+-1" stays in
  // body and fails the grammar.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double magnitude;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(body, "nan")) {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else if (is_decimal_literal(body)) {
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    // On this error from_chars leaves magnitude unset, so strtod supplies it: "1e999" becomes
    // infinity.
    if (ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: the nearest value, infinity or zero.
      magnitude = std::strtod(std::string(body).c_str(), nullptr);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -magnitude : magnitude;
}

std::optional<std::int32_t> parse_integer_text(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  auto magnitude = parse_digits(digits);
  if (!magnitude) return std::nullopt;
  // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  if (*magnitude > limit) return std::nullopt;
  // Negated in 64 bits, since a magnitude of 2147483648 has no signed 32-bit form.
  const std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
  return static_cast<std::int32_t>(value);
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text) {
  std::string_view digits = text;
  // A minus stays in the text and fails the digit check, so even "-0" is refused.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  return parse_digits(digits);
}

CliResult<double> require_number_option(const CliOptions& options, std::string_view name) {
  auto text = require_option(options, name);
  if (!text) return std::unexpected(text.error());
  auto value = parse_number_text(*text);
  if (!value) return std::unexpected(must_be(name, "a number"));
  // "inf", "nan" and "1e999" all parse as numbers, so they have to be caught here.
  if (!std::isfinite(*value)) return std::unexpected(must_be(name, "finite"));
  return *value;
}

CliResult<std::int32_t> require_integer_option(const CliOptions& options, std::string_view name) {
  auto text = require_option(options, name);
  if (!text) return std::unexpected(text.error());
  auto value = parse_integer_text(*text);
  if (!value) return std::unexpected(must_be(name, "an integer"));
  return *value;
}

CliResult<std::optional<double>> sea_level_option(const CliOptions& options) {
  auto text = option_value(options, "--sea-level");
  // Absence is a success without a value, kept apart from the error for bad text.
  if (!text) return std::nullopt;
  auto value = parse_number_text(*text);
  if (!value) return std::unexpected(must_be("--sea-level", "a number"));
  return *value;
}

CliResult<std::size_t> threads_option(const CliOptions& options, std::size_t all) {
  auto text = option_value(options, "--threads");
  // The count from the caller is passed on as given; the range check below is for a typed value.
  if (!text) return all;
  auto value = parse_integer_text(*text);
  if (!value || *value < 1 || *value > kMaxCommandThreads) {
    return std::unexpected(must_be("--threads", "an integer 1.." + std::to_string(kMaxCommandThreads)));
  }
  return static_cast<std::size_t>(*value);
}

}  // namespace vrl::diagnostics
