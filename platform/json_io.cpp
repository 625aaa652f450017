#include "platform/json_io.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace vrl::json {

int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

namespace {

Status check_limits(std::string_view text, const ParseLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return fail("JSON text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                std::to_string(limits.max_bytes) + " bytes");
  }
  if (limits.refuse_byte_order_mark && text.starts_with("\xEF\xBB\xBF")) {
    return fail("JSON text begins with a byte-order mark");
  }
  if (nesting_depth(text) > limits.max_depth) {
    return fail("JSON nesting exceeds the depth limit of " + std::to_string(limits.max_depth));
  }
  return {};
}

// The one detector of repeated keys: one set of seen keys per open object
// (the callback sees keys in order); each finished object with repeats is
// reported with its storage.
template <typename J>
J parse_collecting_repeats(std::string_view text,
                           std::map<const typename J::object_t*, std::vector<std::string>>& repeats,
                           std::string& first_repeat) {
  struct OpenObject {
    std::set<std::string> seen;
    std::vector<std::string> repeated;
  };
  std::vector<OpenObject> open_objects;
  auto callback = [&](int, nlohmann::json::parse_event_t event, J& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.back().repeated.empty()) {
        repeats[parsed.template get_ptr<const typename J::object_t*>()] = std::move(open_objects.back().repeated);
      }
      open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      const auto& key = parsed.template get_ref<const std::string&>();
      if (!open_objects.back().seen.insert(key).second) {
        if (first_repeat.empty()) first_repeat = key;
        open_objects.back().repeated.push_back(key);
      }
    }
    return true;
  };
  return J::parse(text.begin(), text.end(), callback);
}

// Builds the value as the library's own parser does, but moves each string
// out of the lexer instead of copying it (a command's argument may be a text
// of hundreds of megabytes), and stops at the first key repeated in one
// object. Only open containers are pointed to, and nothing is added to a
// container while one of its children is open, so the pointers stay valid.
template <typename J>
class RefusingDomBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  bool null() { return place(J(nullptr)); }
  bool boolean(bool value) { return place(J(value)); }
  bool number_integer(number_integer_t value) { return place(J(value)); }
  bool number_unsigned(number_unsigned_t value) { return place(J(value)); }
  bool number_float(number_float_t value, const string_t&) { return place(J(value)); }
  bool string(string_t& value) { return place(J(std::move(value))); }
  bool binary(binary_t& value) { return place(J::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& key) {
    // The object's own search: it is as linear as the insertion that follows.
    if (open_.back()->contains(key)) {
      repeated_ = key;
      return false;
    }
    key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  J& root() { return root_; }
  const std::string& repeated() const { return repeated_; }
  const std::string& error() const { return error_; }

 private:
  J* put(J value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    J& parent = *open_.back();
    if (parent.is_object()) {
      J& slot = parent[std::move(key_)];
      slot = std::move(value);
      return &slot;
    }
    parent.push_back(std::move(value));
    return &parent.back();
  }
  bool place(J value) { return put(std::move(value)) != nullptr; }
  bool open(J container) {
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  J root_;
  std::vector<J*> open_;
  string_t key_;
  std::string repeated_;
  std::string error_;
};

template <typename J>
Result<J> parse_with(std::string_view text, const ParseLimits& limits) {
  if (auto checked = check_limits(text, limits); !checked) return fail(checked.error());
  try {
    if (!limits.refuse_duplicate_keys) {
      return J::parse(text.begin(), text.end());
    }
    RefusingDomBuilder<J> builder;
    if (!J::sax_parse(text.begin(), text.end(), &builder)) {
      if (!builder.repeated().empty()) return fail("duplicate key '" + builder.repeated() + "'");
      return fail(builder.error());
    }
    return std::move(builder.root());
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

// The closing quote of the string literal that opens at `open`; npos when
// the text ends first.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  std::size_t from = open + 1;
  for (;;) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (!found) return std::string_view::npos;
    const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t backslashes = 0;
    while (quote - backslashes > open + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    from = quote + 1;
  }
}

bool plain_ascii_char(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Characters a JSON string holds as they are, so the parser has nothing to
// check. Tested in blocks without an early exit, which the compiler turns
// into vector code: the text may be an image of hundreds of megabytes.
bool plain_ascii(std::string_view text) {
  constexpr std::size_t kBlock = 4096;
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    unsigned char other = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      other |= static_cast<unsigned char>((c < 0x20) | (c >= 0x7f) | (c == '"') | (c == '\\'));
    }
    if (other != 0) return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), plain_ascii_char);
}

// A member of the top-level object: its key as written, and its string
// value's quotes.
struct LongMember {
  std::string_view key_literal;
  std::size_t open = 0;
  std::size_t close = 0;
};

// The longest plain string value of at least `min_chars` among the members
// of the object the text holds, if any. Malformed text may yield a wrong
// guess; the parser then refuses the rest anyway.
std::optional<LongMember> find_long_member(std::string_view text, std::size_t min_chars) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
  std::optional<LongMember> longest;
  std::string_view key;
  bool expect_key = false;
  int depth = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t close = closing_quote(text, i);
      if (close == std::string_view::npos) break;
      const std::size_t chars = close - i - 1;
      if (depth == 1 && expect_key) {
        key = text.substr(i, close + 1 - i);
      } else if (depth == 1 && chars >= min_chars && (!longest || close - i > longest->close - longest->open) &&
                 plain_ascii(text.substr(i + 1, chars))) {
        longest = LongMember{key, i, close};
      }
      i = close;
    } else if (c == '{' || c == '[') {
      if (++depth == 1) expect_key = true;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) break;
    } else if (depth == 1 && c == ':') {
      expect_key = false;
    } else if (depth == 1 && c == ',') {
      expect_key = true;
    }
  }
  return longest;
}

template <typename J>
void write_compact(const J& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += J(it.key()).dump();
        out += ':';
        write_compact(it.value(), out);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        write_compact(item, out);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::number_float:
      out += format_double(value.template get<double>());
      return;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::string:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
  }
}

// A text as JSON; the common case (printable ASCII without quote or
// backslash) is copied as it is, anything else goes through the library.
void write_string(const std::string& text, std::string& out) {
  bool plain = true;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (!plain) {
    out += Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void write_integer(std::int64_t value, std::string& out) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void write_unsigned(std::uint64_t value, std::string& out) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void write_pretty_sorted(const Json& value, int depth, std::string& out) {
  auto newline_indent = [&out](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      const auto& members = value.get_ref<const Json::object_t&>();
      using Member = const Json::object_t::value_type*;
      // Most objects have a few members (a job lists a million {x, z}): their
      // order is found without a heap allocation.
      std::array<Member, 8> few;
      std::vector<Member> many;
      std::span<Member> sorted;
      if (members.size() <= few.size()) {
        sorted = std::span<Member>(few.data(), members.size());
      } else {
        many.resize(members.size());
        sorted = many;
      }
      std::size_t at = 0;
      for (const auto& member : members) sorted[at++] = &member;
      // std::string compares its characters as unsigned bytes.
      std::sort(sorted.begin(), sorted.end(), [](Member a, Member b) { return a->first < b->first; });
      out += '{';
      bool first = true;
      for (const auto* member : sorted) {
        if (!first) out += ',';
        first = false;
        newline_indent(depth + 1);
        write_string(member->first, out);
        out += ": ";
        write_pretty_sorted(member->second, depth + 1, out);
      }
      newline_indent(depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        newline_indent(depth + 1);
        write_pretty_sorted(item, depth + 1, out);
      }
      newline_indent(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    case nlohmann::json::value_t::number_integer:
      write_integer(value.get<std::int64_t>(), out);
      return;
    case nlohmann::json::value_t::number_unsigned:
      write_unsigned(value.get<std::uint64_t>(), out);
      return;
    case nlohmann::json::value_t::number_float:
      out += format_double(value.get<double>());
      return;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
  }
}

}  // namespace

Result<Json> parse(std::string_view text, const ParseLimits& limits) { return parse_with<Json>(text, limits); }

Result<Json> parse_moving_long_string(std::string text, const ParseLimits& limits, std::size_t long_string_chars) {
  const auto member = text.size() > limits.max_bytes ? std::nullopt : find_long_member(text, long_string_chars);
  if (!member) return parse_with<Json>(text, limits);
  // The text with that string emptied: small, and valid exactly when the
  // whole text is, since a plain string is always valid.
  std::string rest;
  rest.reserve(text.size() - (member->close - member->open - 1));
  rest.append(text, 0, member->open + 1).append(text, member->close);
  auto parsed = parse_with<Json>(rest, limits);
  if (!parsed) return parsed;
  auto key = parse_with<Json>(member->key_literal, limits);
  if (!key || !key->is_string()) return fail("JSON object key " + std::string(member->key_literal) + " is not valid");
  text.erase(member->close);
  text.erase(0, member->open + 1);
  (*parsed)[key->get_ref<const std::string&>()] = std::move(text);
  return parsed;
}

Result<SortedJson> parse_sorted(std::string_view text, const ParseLimits& limits) {
  return parse_with<SortedJson>(text, limits);
}

Result<ParsedDocument> parse_noting_repeated_keys(std::string_view text, const ParseLimits& limits) {
  if (auto checked = check_limits(text, limits); !checked) return fail(checked.error());
  try {
    ParsedDocument document;
    std::string first_repeat;
    document.value = parse_collecting_repeats<SortedJson>(text, document.repeated_keys, first_repeat);
    return document;
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

namespace {

template <typename Floating>
char* write_shortest(Floating value, char* out) {
  if (!std::isfinite(value)) return std::char_traits<char>::copy(out, "null", 4) + 4;
  // A whole number below 10^4 is shorter in plain digits than in scientific
  // form, so its shortest text is the integer's: heights and counts, the
  // bulk of large documents, skip the general search.
  if (value == std::trunc(value) && std::abs(value) < Floating(10000)) {
    if (std::signbit(value)) *out++ = '-';
    out = std::to_chars(out, out + 8, static_cast<int>(std::abs(value))).ptr;
    out[0] = '.';
    out[1] = '0';
    return out + 2;
  }
  char* const end = std::to_chars(out, out + kFloatTextLimit, value).ptr;
  if (std::string_view(out, static_cast<std::size_t>(end - out)).find_first_of(".eEn") != std::string_view::npos) {
    return end;
  }
  end[0] = '.';
  end[1] = '0';
  return end + 2;
}

template <typename Floating>
std::string format_shortest(Floating value) {
  char buffer[kFloatTextLimit];
  return std::string(buffer, write_shortest(value, buffer));
}

}  // namespace

std::string format_double(double value) { return format_shortest(value); }

std::string format_float(float value) { return format_shortest(value); }

char* write_float(float value, char* out) { return write_shortest(value, out); }

std::string dump_compact(const Json& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

std::string dump_compact(const SortedJson& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_pretty_sorted(const Json& value) {
  std::string out;
  write_pretty_sorted(value, 0, out);
  return out;
}

}  // namespace vrl::json
