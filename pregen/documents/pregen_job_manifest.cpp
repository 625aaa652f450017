/*
 * Turns a job manifest from JSON text into records and then checks their contents. Reading a file
 * bounds its size, checks the encoding, strips byte order marks and passes the text on to be
 * tokenized; a decoder walks the token list once, front to back, with one shared position.
 * Records, steps and safety flags all go through the same record reader, which calls back with a
 * field's index. Content rules run only after the whole text has decoded, so a fault in form is
 * reported before one in meaning.
 */
#include "pregen/documents/pregen_job_manifest.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <utility>

#include "platform/bounded_read.h"
#include "platform/json_tokens.h"
#include "platform/utf8.h"

namespace vrl::pregen {

namespace {

using json::Token;
using json::TokenKind;

// The place of a field in its array is the index handed to the read callback, so reordering a
// table means renumbering the matching switch. The required mark counts only for records written
// as objects; an array must hold every value.
struct Field {
  std::string_view name;
  bool required;
};

// The three records, their keys in document and array order.
constexpr std::array<Field, 9> kManifestFields{{{"schema", true},
                                                {"jobId", true},
                                                {"minecraftVersion", true},
                                                {"loader", true},
                                                {"seed", true},
                                                {"dimension", true},
                                                {"worldName", true},
                                                {"steps", true},
                                                {"safety", false}}};
constexpr std::array<Field, 5> kStepFields{
    {{"id", true}, {"status", true}, {"shape", true}, {"pattern", true}, {"resourceProfile", true}}};
// None is required, so an absent flag stays unset and can be told apart from an explicit false.
constexpr std::array<Field, 3> kSafetyFields{
    {{"liveInstanceWrite", false}, {"requiresExplicitWorkspace", false}, {"requiresEulaConfirmation", false}}};

// These lists are matched byte for byte: "On Hold" or "on-hold" is refused.
constexpr std::array<std::string_view, 5> kStatuses{"open", "active", "on hold", "done", "dropped"};
constexpr std::array<std::string_view, 4> kShapes{"circle", "quadrant", "rectangle", "chunk_list"};
constexpr std::array<std::string_view, 9> kPatterns{"csv",    "loop",       "world",      "spiral",    "region",
                                                    "radial", "concentric", "inside-out", "outside-in"};
constexpr std::array<std::string_view, 6> kResourceProfiles{
    "lowest", "medium", "very_high_safe", "whole_processor", "use-the-whole-processor", "very-high-but-system-safe"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Text made up only of Unicode white space counts as blank, as does empty text.
bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Reads the records from the token list, naming the place where reading
// stopped as a streaming reader would: after the value that was wrong,
// before a container that was wrong, after the closing bracket of a record
// that lacks a field.
class ManifestDecoder {
 public:
  // Keeps a view and a reference, so both the text and the token list must outlive the decoder.
  ManifestDecoder(std::string_view text, const json::Tokens& tokens) : text_(text), tokens_(tokens) {}

  Result<PregenJobManifest> document() {
    PregenJobManifest manifest;
    auto read = record("struct PregenJobManifest", kManifestFields, [&](std::size_t field) -> Status {
      switch (field) {
        case 0:
          return text_field(manifest.schema);
        case 1:
          return text_field(manifest.jobId);
        case 2:
          return text_field(manifest.minecraftVersion);
        case 3:
          return text_field(manifest.loader);
        case 4:
          return text_field(manifest.seed);
        case 5:
          return text_field(manifest.dimension);
        case 6:
          return text_field(manifest.worldName);
        case 7:
          return steps(manifest.steps);
        case 8:
          return safety(manifest.safety);
      }
      return {};
    });
    if (!read) return fail(read.error());
    // Checks what follows the last token used. For a manifest followed by " x", the space is
    // skipped and the position given is just past the x. Anything after the record is reported
    // this way, even where it would also be a syntax fault.
    const std::size_t end = next_ == 0 ? 0 : tokens_.tokens[next_ - 1].end;
    const std::size_t rest = json::skip_white_space(text_, end);
    if (rest < text_.size()) return fail("trailing characters" + at(rest + 1));
    return manifest;
  }

 private:
  std::string at(std::size_t consumed) const { return json::position_suffix(text_, consumed); }

  // Raised only when reading runs out of tokens, so a wrong type earlier in the text is named
  // before a later syntax fault. With no recorded fault, the text simply ended too soon.
  std::string syntax_fault() const {
    if (tokens_.fault) return tokens_.fault->cause + at(tokens_.fault->consumed);
    return "EOF while parsing a value" + at(text_.size());
  }

  // Looks without moving on. Callers use it where the next token may belong to another reader or
  // may close the container.
  const Token* peek() const { return next_ < tokens_.tokens.size() ? &tokens_.tokens[next_] : nullptr; }

  Result<const Token*> take() {
    const Token* token = peek();
    if (!token) return fail(syntax_fault());
    ++next_;
    return token;
  }

  std::unexpected<std::string> invalid_type(const Token& found, std::string_view expected) const {
    // A container's opening token stands for the whole value, so an empty object or array takes
    // its place to let the message name the right type.
    json::Json value = found.value;
    if (found.kind == TokenKind::begin_object) value = json::Json::object();
    if (found.kind == TokenKind::begin_array) value = json::Json::array();
    // A scalar has been read; a container is refused before its bracket.
    const std::size_t consumed = found.kind == TokenKind::scalar ? found.end : found.start;
    return fail("invalid type: " + json::unexpected_value(value) + ", expected " + std::string(expected) +
                at(consumed));
  }

  // Null is refused like any other non-string, so a required text cannot be present yet unset.
  // Blank strings pass here and are caught by the content checks.
  Status text_field(std::string& out) {
    auto token = take();
    if (!token) return fail(token.error());
    if ((*token)->kind != TokenKind::scalar || !(*token)->value.is_string()) return invalid_type(**token, "a string");
    out = (*token)->value.get<std::string>();
    return {};
  }

  // Null has the same effect as leaving the key out: the flag is unset, which the content checks
  // do not treat as false.
  Status flag(std::optional<bool>& out) {
    auto token = take();
    if (!token) return fail(token.error());
    const Token& found = **token;
    if (found.kind == TokenKind::scalar && found.value.is_null()) {
      out.reset();
      return {};
    }
    if (found.kind != TokenKind::scalar || !found.value.is_boolean()) return invalid_type(found, "a boolean");
    out = found.value.get<bool>();
    return {};
  }

  Status steps(std::vector<PregenJobStep>& out) {
    auto open = take();
    if (!open) return fail(open.error());
    if ((*open)->kind != TokenKind::begin_array) return invalid_type(**open, "a sequence");
    out.clear();
    for (;;) {
      // Only peeked, because the record reader takes its own opening token; the closing bracket is
      // consumed here. An empty array decodes without error and is refused later by the content
      // checks.
      const Token* next = peek();
      if (!next) return fail(syntax_fault());
      if (next->kind == TokenKind::end_array) {
        ++next_;
        return {};
      }
      PregenJobStep step;
      auto read = record("struct PregenJobStep", kStepFields, [&](std::size_t field) -> Status {
        switch (field) {
          case 0:
            return text_field(step.id);
          case 1:
            return text_field(step.status);
          case 2:
            return text_field(step.shape);
          case 3:
            return text_field(step.pattern);
          case 4:
            return text_field(step.resourceProfile);
        }
        return {};
      });
      if (!read) return read;
      out.push_back(std::move(step));
    }
  }

  Status safety(std::optional<PregenJobSafety>& out) {
    // Null must be recognised before the record reader sees it, as that would refuse it as a wrong
    // type. The token is consumed only when it is null.
    const Token* next = peek();
    if (next && next->kind == TokenKind::scalar && next->value.is_null()) {
      ++next_;
      out.reset();
      return {};
    }
    // Filled aside and copied over at the end, so a failure part-way leaves the output untouched.
    PregenJobSafety safety;
    auto read = record("struct PregenJobSafety", kSafetyFields, [&](std::size_t field) -> Status {
      switch (field) {
        case 0:
          return flag(safety.liveInstanceWrite);
        case 1:
          return flag(safety.requiresExplicitWorkspace);
        case 2:
          return flag(safety.requiresEulaConfirmation);
      }
      return {};
    });
    if (!read) return read;
    out = safety;
    return {};
  }

  // Skips one well-formed value of any kind (an unlisted key's).
  Status skip_value() {
    // For {"a":[1]} the depth goes 1, 1, 2, 2, 1, 0 and the loop ends on the closing brace. A
    // scalar leaves it at 0 and ends after one token, which is why the test comes last.
    int depth = 0;
    do {
      auto token = take();
      if (!token) return fail(token.error());
      const TokenKind kind = (*token)->kind;
      if (kind == TokenKind::begin_object || kind == TokenKind::begin_array) ++depth;
      if (kind == TokenKind::end_object || kind == TokenKind::end_array) --depth;
    } while (depth > 0);
    return {};
  }

  // One record, as an object (listed keys once each, others skipped) or as
  // an array of its values in field order.
  Status record(std::string_view expected, std::span<const Field> fields,
                const std::function<Status(std::size_t)>& read_field) {
    auto open = take();
    if (!open) return fail(open.error());
    if ((*open)->kind == TokenKind::begin_array) return record_values(expected, fields, read_field);
    if ((*open)->kind != TokenKind::begin_object) return invalid_type(**open, expected);
    // Marks the listed keys already met, for both the duplicate check and the missing-field check
    // at the closing brace. Unlisted keys are not tracked and may repeat.
    std::vector<bool> seen(fields.size(), false);
    for (;;) {
      auto next = take();
      if (!next) return fail(next.error());
      const Token& token = **next;
      if (token.kind == TokenKind::end_object) {
        // Only the first absent field in table order is named, whatever order the document uses.
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (!seen[i] && fields[i].required) {
            return fail("missing field `" + std::string(fields[i].name) + "`" + at(token.end));
          }
        }
        return {};
      }
      // Each value is consumed whole below before the loop comes round, so a token here that is
      // not the closing brace is a key and holds a string.
      const auto& key = token.value.get_ref<const std::string&>();
      auto field = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == key; });
      if (field == fields.end()) {
        if (auto skipped = skip_value(); !skipped) return skipped;
        continue;
      }
      const auto index = static_cast<std::size_t>(field - fields.begin());
      // Refused before the second value is read, so the first is never overwritten. The position
      // lies past the key and any white space behind it.
      if (seen[index]) {
        return fail("duplicate field `" + key + "`" + at(json::skip_white_space(text_, token.end)));
      }
      seen[index] = true;
      if (auto read = read_field(index); !read) return read;
    }
  }

  // Entered with the opening bracket already taken. A step given as ["a","open","circle"] meets
  // the closing bracket at index 3 and fails with "invalid length 3, expected struct PregenJobStep
  // with 5 elements". An optional field cannot be left off either, though null serves for safety
  // and its flags.
  Status record_values(std::string_view expected, std::span<const Field> fields,
                       const std::function<Status(std::size_t)>& read_field) {
    const std::string wanted = std::string(expected) + " with " + std::to_string(fields.size()) + " elements";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Token* next = peek();
      if (!next) return fail(syntax_fault());
      if (next->kind == TokenKind::end_array) {
        ++next_;
        return fail("invalid length " + std::to_string(i) + ", expected " + wanted + at(next->end));
      }
      if (auto read = read_field(i); !read) return read;
    }
    const Token* next = peek();
    if (!next) return fail(syntax_fault());
    if (next->kind == TokenKind::end_array) {
      ++next_;
      return {};
    }
    // All fields are filled and another value follows; the position is just past its first byte.
    return fail("trailing characters" + at(next->start + 1));
  }

  std::string_view text_;
  const json::Tokens& tokens_;
  // Index of the next unread token. It only moves forward, and each reader leaves it just behind
  // the value it consumed.
  std::size_t next_ = 0;
};

// The id is checked first because the later messages use it to say which step is wrong.
Status check_step(const PregenJobStep& step) {
  if (is_blank(step.id)) return fail("Pregen manifest field step.id must not be empty");
  if (!is_one_of(kStatuses, step.status)) {
    return fail("Unsupported pregen step status for " + step.id + ": " + step.status);
  }
  if (!is_one_of(kShapes, step.shape)) return fail("Unsupported pregen step shape for " + step.id + ": " + step.shape);
  if (!is_one_of(kPatterns, step.pattern))
    return fail("Unsupported pregen pattern for " + step.id + ": " + step.pattern);
  if (!is_one_of(kResourceProfiles, step.resourceProfile)) {
    return fail("Unsupported pregen resource profile for " + step.id + ": " + step.resourceProfile);
  }
  return {};
}

Status check_manifest(const PregenJobManifest& manifest) {
  // Checked before all else, so a document of another schema is refused for that and not for some
  // field it fills differently.
  if (manifest.schema != kPregenJobSchema) return fail("Unsupported pregen manifest schema: " + manifest.schema);
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"jobId", &manifest.jobId},         {"minecraftVersion", &manifest.minecraftVersion},
      {"loader", &manifest.loader},       {"seed", &manifest.seed},
      {"dimension", &manifest.dimension}, {"worldName", &manifest.worldName}};
  for (const auto& [name, value] : texts) {
    if (is_blank(*value)) return fail("Pregen manifest field " + std::string(name) + " must not be empty");
  }
  if (manifest.loader != "neoforge" && manifest.loader != "unknown") {
    return fail("Unsupported pregen loader: " + manifest.loader);
  }
  if (manifest.steps.empty()) return fail("Pregen manifest must contain at least one step");
  if (manifest.safety) {
    // These compare optionals with a value, and an unset flag equals neither true nor false.
    // Leaving a flag out therefore passes, while an explicit true here or an explicit false in the
    // next two is refused. Writing the later tests as a plain negation would refuse unset flags
    // instead.
    if (manifest.safety->liveInstanceWrite == true) {
      return fail("Pregen manifest requests live instance writes, which are forbidden");
    }
    if (manifest.safety->requiresExplicitWorkspace == false) {
      return fail("Pregen manifest safety.requiresExplicitWorkspace must not be false");
    }
    if (manifest.safety->requiresEulaConfirmation == false) {
      return fail("Pregen manifest safety.requiresEulaConfirmation must not be false");
    }
  }
  // Runs in document order and stops at the first step that fails.
  for (const PregenJobStep& step : manifest.steps) {
    if (auto checked = check_step(step); !checked) return checked;
  }
  return {};
}

}  // namespace

// Checks form only: types, required fields, duplicates and trailing text. Unsupported values and
// blank texts pass, since the content checks belong to the file reader. The result owns its
// strings and does not depend on the text or tokens afterwards.
Result<PregenJobManifest> parse_pregen_manifest_json(std::string_view text) {
  const json::Tokens tokens = json::tokenize(text);
  return ManifestDecoder(text, tokens).document();
}

Result<PregenJobManifest> read_pregen_manifest(const std::filesystem::path& path) {
  auto bytes = read_bounded_file(path, kMaxPregenManifestBytes);
  if (!bytes) return fail("Could not read manifest " + path.string() + ": " + bytes.error().message());
  // The whole file is checked before decoding, so bad bytes are reported as a read failure even
  // inside a key that would be skipped.
  if (!is_valid_utf8(*bytes)) {
    return fail("Could not read manifest " + path.string() + ": stream did not contain valid UTF-8");
  }
  // A view into the bytes read above, shortened from the front by three bytes for each leading
  // mark. Positions in later messages therefore count from behind the marks.
  std::string_view text = *bytes;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto manifest = parse_pregen_manifest_json(text);
  if (!manifest) return fail("Invalid pregen manifest JSON: " + manifest.error());
  if (auto checked = check_manifest(*manifest); !checked) return fail(checked.error());
  return manifest;
}

}  // namespace vrl::pregen
