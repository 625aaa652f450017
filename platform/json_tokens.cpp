/*
 * Turns JSON text into a flat token list by letting nlohmann's SAX parser check the syntax and
 * adding the byte offsets. tokenize joins the parts through one local pointer: CountingIterator
 * moves it past each byte it hands over, the parser calls Recorder as it recognises values and
 * brackets, and Recorder reads the pointer to learn where a token ended. The offsets hold because
 * a callback comes before the parser reads on to the next token. The other functions help readers
 * word their messages about positions and unexpected values.
 */
#include "platform/json_tokens.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace vrl::json {

namespace {

// Hands the parser one byte at a time and notes how far it has read. A
// number is only known to end when the byte after it has been read; that
// byte is not part of the token.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Points at a variable outside the iterator, so the position stays current whichever copy of the
  // iterator the parser advances.
  const char** latest = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    *latest = at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// Does not check the number's grammar: the parser has already accepted the number, and this only
// finds where it stops.
bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A callback that returns false makes the parser stop at once; that is how the depth limit ends
// the reading.
class Recorder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Recorder(std::string_view text, const char* const* latest) : text_(text), latest_(latest) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return number(Json(value)); }
  bool string(string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(TokenKind::begin_object); }
  bool start_array(std::size_t) { return open(TokenKind::begin_array); }
  bool end_object() { return close(TokenKind::end_object); }
  bool end_array() { return close(TokenKind::end_array); }
  bool key(string_t& key) { return add(TokenKind::key, pulled(), Json(std::move(key))); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    std::string what = error.what();
    // Past the parser's "[json.exception...] parse error at line 1, column 2: ".
    const std::size_t colon = what.find(": ");
    // A message without ": " is kept whole.
    record_fault(colon == std::string::npos ? what : what.substr(colon + 2));
    return false;
  }

  // Empties the recorder, so it is called once, when parsing is over.
  Tokens take() { return std::move(tokens_); }

 private:
  // Offset just past the last byte read. It is the token's end for brackets, keys, strings and
  // literals, whose last byte completes them; numbers need number().
  std::size_t pulled() const { return static_cast<std::size_t>(*latest_ - text_.data()); }

  // A token starts at the first byte after the previous one that is neither
  // white space nor a separator.
  std::size_t next_start() const {
    std::size_t at = tokens_.tokens.empty() ? 0 : tokens_.tokens.back().end;
    // After the 10 in `[10, 2]` the previous end is 3, so the comma and the space are skipped and
    // the next token starts at 5. Separators need no check here because the parser judges them.
    while (at < text_.size()) {
      const char c = text_[at];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':') break;
      ++at;
    }
    return at;
  }

  bool add(TokenKind kind, std::size_t end, Json value = nullptr) {
    // next_start() works from the last token in the list, so it must run before the new token is
    // appended.
    tokens_.tokens.push_back(Token{kind, next_start(), end, std::move(value)});
    return true;
  }
  bool scalar(Json value) { return add(TokenKind::scalar, pulled(), std::move(value)); }
  bool number(Json value) {
    // When 10 in `[10, 2]` is reported, the comma has been read too: pulled() is 4 but the token
    // ends at 3. The end is therefore found by scanning again from the token's start.
    std::size_t end = next_start();
    while (end < text_.size() && is_number_byte(text_[end])) ++end;
    return add(TokenKind::scalar, end, std::move(value));
  }
  bool open(TokenKind kind) {
    // The 128th open level is accepted and the 129th refused. The refused bracket counts as
    // consumed but gets no token.
    if (++depth_ > kMaxTokenDepth) {
      record_fault("recursion limit exceeded");
      return false;
    }
    return add(kind, pulled());
  }
  bool close(TokenKind kind) {
    --depth_;
    return add(kind, pulled());
  }
  void record_fault(std::string cause) {
    // The first cause is kept; a later one does not replace it.
    if (!tokens_.fault) tokens_.fault = SyntaxFault{std::move(cause), pulled()};
  }

  std::string_view text_;
  const char* const* latest_;
  int depth_ = 0;
  Tokens tokens_;
};

}  // namespace

Tokens tokenize(std::string_view text) {
  // Starts at the first byte, so a fault before any read has offset 0. It must outlive the
  // recorder and both iterators, which hold its address.
  const char* latest = text.data();
  Recorder recorder(text, &latest);
  CountingIterator first{text.data(), &latest};
  CountingIterator last{text.data() + text.size(), &latest};
  try {
    // Not strict: what follows the first value is the reader's to judge.
    Json::sax_parse(first, last, &recorder, nlohmann::detail::input_format_t::json, false);
  } catch (const std::exception& error) {
    Tokens tokens = recorder.take();
    // An exception may arrive without a parse_error call, so the fault is built here from the
    // position reached. The tokens gathered so far are still returned.
    if (!tokens.fault) tokens.fault = SyntaxFault{error.what(), static_cast<std::size_t>(latest - text.data())};
    return tokens;
  }
  return recorder.take();
}

std::size_t skip_white_space(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const char c = text[from];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++from;
  }
  return from;
}

std::string position_suffix(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t last_feed = read.rfind('\n');
  const std::size_t column = last_feed == std::string_view::npos ? read.size() : read.size() - last_feed - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string unexpected_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_double(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + dump_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return "value";
  }
  // Reached only by a type outside the enumerators above, since the switch has no default label.
  return "value";
}

}  // namespace vrl::json
