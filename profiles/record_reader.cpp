#include "profiles/record_reader.h"

#include <algorithm>
#include <limits>

namespace vrl::profiles {

bool RecordReader::is_repeated(const json::SortedJson& object, std::string_view key) const {
  auto found = repeated_keys_->find(object.get_ptr<const json::SortedJson::object_t*>());
  if (found == repeated_keys_->end()) return false;
  return std::find(found->second.begin(), found->second.end(), key) != found->second.end();
}

Result<Record> RecordReader::record(const json::SortedJson& value, std::string where) const {
  if (!value.is_object()) return fail(where + ": expected an object");
  return Record(*this, value, std::move(where));
}

Result<const json::SortedJson*> Record::field(std::string_view key) const {
  auto found = object_->find(std::string(key));
  if (found == object_->end()) return fail(where(key) + ": missing");
  if (reader_->is_repeated(*object_, key)) return fail(where(key) + ": given twice");
  return &found.value();
}

Result<const json::SortedJson*> Record::optional_field(std::string_view key) const {
  auto found = object_->find(std::string(key));
  if (found == object_->end()) return nullptr;
  if (reader_->is_repeated(*object_, key)) return fail(where(key) + ": given twice");
  if (found->is_null()) return nullptr;
  return &found.value();
}

Result<std::string> read_text(const json::SortedJson& value, const std::string& where) {
  if (!value.is_string()) return fail(where + ": expected a string");
  return value.get<std::string>();
}

Result<std::uint64_t> read_count(const json::SortedJson& value, const std::string& where) {
  if (!value.is_number_unsigned()) return fail(where + ": expected a non-negative integer");
  return value.get<std::uint64_t>();
}

Result<std::int64_t> read_signed(const json::SortedJson& value, const std::string& where) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(where + ": integer out of the signed 64-bit range");
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(where + ": expected an integer");
}

Result<std::string> Record::text(std::string_view key) const {
  auto value = field(key);
  if (!value) return fail(value.error());
  return read_text(**value, where(key));
}

Result<std::uint64_t> Record::count(std::string_view key) const {
  auto value = field(key);
  if (!value) return fail(value.error());
  return read_count(**value, where(key));
}

Result<std::int64_t> Record::signed_integer(std::string_view key) const {
  auto value = field(key);
  if (!value) return fail(value.error());
  return read_signed(**value, where(key));
}

Result<std::vector<std::string>> Record::text_list(std::string_view key) const {
  auto value = field(key);
  if (!value) return fail(value.error());
  return read_list<std::string>(**value, where(key), read_text);
}

Result<std::optional<std::string>> Record::optional_text(std::string_view key) const {
  auto value = optional_field(key);
  if (!value) return fail(value.error());
  if (!*value) return std::optional<std::string>();
  auto text = read_text(**value, where(key));
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<double>> Record::optional_number(std::string_view key) const {
  auto value = optional_field(key);
  if (!value) return fail(value.error());
  if (!*value) return std::optional<double>();
  if (!(*value)->is_number()) return fail(where(key) + ": expected a number");
  return std::optional<double>((*value)->get<double>());
}

Result<std::map<std::string, std::string>> Record::text_map(std::string_view key) const {
  auto value = field(key);
  if (!value) return fail(value.error());
  if (!(*value)->is_object()) return fail(where(key) + ": expected an object");
  std::map<std::string, std::string> out;
  for (const auto& [name, item] : (*value)->items()) {
    auto text = read_text(item, where(key) + "." + name);
    if (!text) return fail(text.error());
    out[name] = std::move(*text);
  }
  return out;
}

Result<json::ParsedDocument> parse_record_document(std::string_view text) {
  json::ParseLimits limits;
  limits.max_bytes = 256u * 1024u * 1024u;
  limits.max_depth = 64;
  limits.refuse_byte_order_mark = true;
  return json::parse_noting_repeated_keys(text, limits);
}

}  // namespace vrl::profiles
