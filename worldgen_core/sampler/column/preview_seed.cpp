#include "worldgen_core/sampler/column/preview_seed.h"

#include <cstddef>

#include "platform/utf8.h"
#include "worldgen_core/random/java_string_hash.h"

namespace vrl::wg {
namespace {

// An optional sign and decimal digits whose value fits a signed 64-bit integer.
bool parse_decimal(std::string_view text, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // Accumulate as a negative number so the smallest value fits.
  std::int64_t accumulated = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const std::int64_t digit = static_cast<std::int64_t>(text[i] - '0');
    if (accumulated < (INT64_MIN + digit) / 10) return false;
    accumulated = accumulated * 10 - digit;
  }
  if (!negative) {
    if (accumulated == INT64_MIN) return false;
    accumulated = -accumulated;
  }
  value = accumulated;
  return true;
}

}  // namespace

std::int64_t preview_seed_from_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return 0;
  std::int64_t value = 0;
  if (parse_decimal(trimmed, value)) return value;
  return java_string_hash(trimmed);
}

std::string canonical_seed_text(std::string_view text) { return std::to_string(preview_seed_from_text(text)); }

}  // namespace vrl::wg
