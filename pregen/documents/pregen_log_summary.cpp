/*
 * Turns tagged progress lines into summary records. parse_pregen_log_line trims a line, checks the
 * tag, splits the rest into words, takes the first word as the status and hands the value of each
 * key it knows to one of the small parsers above it. Those parsers share one convention: a value
 * must read to its last character, or the result is nullopt. The caller then decides what nullopt
 * means, the loss of the whole line or just an empty field. summarize_pregen_log runs this over
 * many lines and holds no state between calls.
 */
#include "pregen/documents/pregen_log_summary.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/utf8.h"

namespace vrl::pregen {

namespace {

// Matched with its case and only at the start of the trimmed line, so a tag further along does not
// count.
constexpr std::string_view kTag = "[VEYRA-PREGEN]";

// A decimal integer: an optional "+" (or "-" where allowed), then digits
// only, within the type's range.
template <typename T>
std::optional<T> parse_integer(std::string_view text) {
  // std::from_chars takes no leading "+", so it is dropped here. The second test is needed because
  // "+-5" would otherwise read as -5 in a signed type.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  } else if (text.starts_with('-') && std::is_unsigned_v<T>) {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without an error at the first character it cannot use, so "12x" would pass as
  // 12 without the end check. A number too large for T, such as 300 for std::uint8_t, comes back
  // as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the same forms as from_chars: "12.5", "-2" and "1e3", but also "inf" and "nan", so a
// caller must expect a value that is not finite.
std::optional<double> parse_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "<a>/<b>" as two unsigned integers.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_progress(std::string_view value) {
  // Only the first slash splits: "1/2/3" leaves "2/3" as the total, which is no integer, so the
  // value is refused.
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto done = parse_integer<std::uint64_t>(value.substr(0, slash));
  auto total = parse_integer<std::uint64_t>(value.substr(slash + 1));
  if (!done || !total) return std::nullopt;
  return std::pair{*done, *total};
}

// "<x>,<z>" as two signed 32-bit integers.
std::optional<std::vector<std::int32_t>> parse_pair(std::string_view value) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = parse_integer<std::int32_t>(value.substr(0, comma));
  auto z = parse_integer<std::int32_t>(value.substr(comma + 1));
  if (!x || !z) return std::nullopt;
  return std::vector<std::int32_t>{*x, *z};
}

// `lower` must already be in lower case; only `text` is folded.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// s, m:s or h:m:s in seconds.
std::optional<std::uint64_t> parse_eta(std::string_view value) {
  if (equals_ignoring_ascii_case(value, "unknown")) return std::nullopt;
  std::vector<std::uint64_t> parts;
  // Each turn takes the part before the next colon; with no colon left, substr takes all the rest.
  // An empty part ("1::2") or a fourth one ends in nullopt.
  for (;;) {
    const std::size_t colon = value.find(':');
    auto part = parse_integer<std::uint64_t>(value.substr(0, colon));
    if (!part || parts.size() == 3) return std::nullopt;
    parts.push_back(*part);
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  std::uint64_t seconds = 0;
  for (std::uint64_t part : parts) {
    // Tests before multiplying that seconds * 60 + part still fits. "1:02:03" runs 1, 62, 3723.
    // Parts are not held below 60, so "90:00" gives 5400.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - part) / 60) return std::nullopt;
    seconds = seconds * 60 + part;
  }
  return seconds;
}

// The text split at runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  // decode_utf8_at moves `at` past the character it reads, so `here` keeps that character's start.
  // The words are views into `text` and must not outlive it.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    const bool blank = is_unicode_white_space(decode_utf8_at(text, at));
    if (blank && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    } else if (!blank && word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace

std::optional<PregenLogSummary> parse_pregen_log_line(std::string_view line) {
  const std::string_view trimmed = trim_unicode_white_space(line);
  if (!trimmed.starts_with(kTag)) return std::nullopt;
  const std::vector<std::string_view> tokens = split_white_space(trimmed.substr(kTag.size()));
  if (tokens.empty()) return std::nullopt;
  PregenLogSummary summary;
  summary.status = std::string(tokens.front());
  for (char& c : summary.status) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  summary.last_message = std::string(line);
  // Words without "=" are skipped. When a key is repeated the later value wins, even if it is a
  // bad one that empties the field.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::size_t equals = tokens[i].find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = tokens[i].substr(0, equals);
    const std::string_view value = tokens[i].substr(equals + 1);
    if (key == "chunks" || key == "regions") {
      auto progress = parse_progress(value);
      if (!progress) return std::nullopt;
      auto& done = key == "chunks" ? summary.completed_chunks : summary.completed_regions;
      auto& total = key == "chunks" ? summary.total_chunks : summary.total_regions;
      done = progress->first;
      total = progress->second;
    } else if (key == "chunk") {
      summary.current_chunk = parse_pair(value);
    } else if (key == "region") {
      summary.current_region = parse_pair(value);
    } else if (key == "percent") {
      auto percent = parse_integer<std::uint8_t>(value);
      // The 8-bit parse already refuses 256 and above, and the comparison refuses 101 to 255. A
      // fraction such as "45.5" does not read either.
      summary.percent = percent && *percent <= 100 ? std::optional<std::uint32_t>(*percent) : std::nullopt;
    } else if (key == "cps") {
      summary.chunks_per_second = parse_float(value);
    } else if (key == "eta") {
      summary.eta_seconds = parse_eta(value);
    }
  }
  return summary;
}

std::optional<PregenLogSummary> summarize_pregen_log(const std::vector<std::string>& lines) {
  std::optional<PregenLogSummary> last;
  for (const std::string& line : lines) {
    // A later summary replaces the earlier one whole: a field the last progress line lacks stays
    // empty, even if an earlier line gave it.
    if (auto summary = parse_pregen_log_line(line)) last = std::move(summary);
  }
  return last;
}

}  // namespace vrl::pregen
