/*
 * Parses semantic versions and orders them. parse_semver cuts the text from the right, first build
 * metadata, then pre-release, and reads three numbers from what is left. The comparison side is
 * layered: semver_order asks semver_precedence first and looks at build metadata only on a tie,
 * and both compare identifier lists through compare_identifiers. Comparison relies on the parser
 * having left no empty identifiers.
 */
#include "platform/semver.h"

#include <algorithm>
#include <charconv>

namespace vrl {

namespace {

// Empty text is not a number, so the answer for it is false.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_core_number(std::string_view text, const char* which) {
  if (text.empty()) return fail(std::string("empty ") + which + " version number");
  if (!is_digits(text)) return fail(std::string("unexpected character in ") + which + " version number");
  if (text.size() > 1 && text[0] == '0')
    return fail(std::string("invalid leading zero in ") + which + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The characters are known to be digits by now, so what can fail here is the range:
  // 18446744073709551615 is the largest value that fits.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return fail(std::string(which) + " version number is too large");
  }
  return value;
}

// Dot-separated identifiers of a pre-release (numeric ones without leading
// zeros) or of build metadata (leading zeros allowed).
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  const char* part = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    // For the last identifier the count is npos, which takes the rest of the text. "a..b" and a
    // trailing dot both produce an empty identifier and are refused.
    const std::string_view identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (identifier.empty()) return fail(std::string("empty identifier in ") + part);
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
      return fail(std::string("unexpected character in ") + part);
    }
    // "0" passes and "01" does not; "01a" passes because it is not all digits.
    if (pre_release && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      return fail("invalid leading zero in pre-release identifier");
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    start = dot + 1;
  }
}

// Numeric identifiers compare as numbers (of any length) and before
// alphanumeric ones; alphanumeric ones in ASCII order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Zeros in front are dropped so that length can stand for size: "10" beats "9" with 2 digits
    // against 1, and no conversion can overflow. For "0" nothing but zeros is found, so min turns
    // npos into the size and the view is empty, the smallest value.
    const std::string_view a_digits = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view b_digits = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto by_length = a_digits.size() <=> b_digits.size(); by_length != 0) return by_length;
    if (auto by_digits = a_digits <=> b_digits; by_digits != 0) return by_digits;
    // Equal numbers written with different zeros (build metadata only).
    return a <=> b;
  }
  if (a_numeric) return std::strong_ordering::less;
  if (b_numeric) return std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When the shared identifiers are equal, the shorter list comes first: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty version text");
  SemVer version;
  std::string_view rest = text;
  // The plus must be cut off before looking for a dash, because build metadata may hold one:
  // "1.0.0+a-b" has no pre-release. A second plus ends up inside the build part and is refused
  // there.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return fail(build.error());
    version.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // The first dash is the separator; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // pre-release "x-y".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre) return fail(pre.error());
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  const std::size_t first_dot = rest.find('.');
  const std::size_t second_dot = first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return fail("version needs major, minor and patch numbers");
  auto major = parse_core_number(rest.substr(0, first_dot), "major");
  if (!major) return fail(major.error());
  // In "1.22.3" the dots are at 1 and 4, so the minor number is the 4 - 1 - 1 = 2 characters from
  // offset 2.
  auto minor = parse_core_number(rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
  if (!minor) return fail(minor.error());
  auto patch = parse_core_number(rest.substr(second_dot + 1), "patch");
  if (!patch) return fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A pre-release orders before the release itself.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    // 1.0.0-rc comes before 1.0.0. This needs its own test, since an empty list would otherwise
    // compare as the smaller one.
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Two releases reach this with empty lists and compare equal.
  return compare_identifiers(a.pre_release, b.pre_release);
}

std::strong_ordering semver_order(const SemVer& a, const SemVer& b) {
  if (auto order = semver_precedence(a, b); order != 0) return order;
  if (a.build.empty() != b.build.empty()) {
    // The reverse of the pre-release rule: 1.0.0 comes before 1.0.0+a.
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_identifiers(a.build, b.build);
}

}  // namespace vrl
