/*
 * Reads small JSON documents through Record and compares the fault that comes back with an
 * expected text. The RecordPolicy carries plain, which words each FieldFault. read_case parses,
 * opens the record and then reads its fields, stopping at the first fault. The last two tests go
 * through nested records to check the path named in the fault.
 */
#include "platform/json_record.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vrl::json {
namespace {

// Names the fault plainly, so a case's expectation reads as text.
std::string plain(const FieldFault& fault) {
  std::ostringstream out;
  switch (fault.fault) {
    case RecordFault::not_an_object:
      out << "not an object";
      break;
    case RecordFault::missing:
      out << "missing";
      break;
    case RecordFault::repeated:
      out << "repeated";
      break;
    case RecordFault::unknown:
      out << "unknown";
      break;
    case RecordFault::wrong_type:
      out << "wrong type";
      break;
    case RecordFault::out_of_range:
      out << "out of range";
      break;
    case RecordFault::refused:
      out << "refused";
      break;
  }
  // A FieldFault streams as its place, ": found " and the value. At the root the place is empty,
  // which gives "not an object : found sequence"; an absent or repeated field leaves nothing after
  // "found ".
  out << " " << fault;
  return out.str();
}

// Sets only the fault wording, so that a test can switch on one kind of strictness at a time.
RecordPolicy lenient() { return RecordPolicy{plain}; }

struct ReadCase {
  const char* name;
  const char* document;
  RecordPolicy policy;
  std::string expected;  // "" when the record reads
};

// Reads {"name": text, "count": optional u32, "sizes": optional i32 list} under the case's policy.
std::string read_case(const ReadCase& c) {
  // The limits keep their defaults, which let repeated keys through the parser, so refusing them
  // is left to the policy under test.
  ParseLimits limits;
  auto parsed = parse_noting_repeated_keys(c.document, limits);
  if (!parsed) return "parse: " + parsed.error();
  // The case is const and its policy knows no document yet, so a copy takes the pointer to this
  // parse's notes. parsed lives until the function returns, so the pointer stays valid for the
  // reads below.
  RecordPolicy policy = c.policy;
  policy.repeated_keys = &parsed->repeated_keys;
  const SortedJson& value = parsed->value;
  auto record = Record<const SortedJson>::open(value, "", policy, {"name", "count", "sizes"});
  if (!record) return record.error();
  if (auto name = record->required<std::string>("name"); !name) return name.error();
  // A false result means a fault, not an absent field: a null count passes this line and the
  // record still reads.
  if (auto count = record->optional<std::uint32_t>("count"); !count) return count.error();
  if (auto sizes = record->optional<std::vector<std::int32_t>>("sizes"); !sizes) return sizes.error();
  return "";
}

TEST(JsonRecord, EachPolicyRefusesWhatItShouldAndNothingElse) {
  RecordPolicy strict = lenient();
  strict.refuse_unknown = true;
  RecordPolicy all_required = lenient();
  all_required.listed_are_required = true;
  RecordPolicy repeats_at_open = lenient();
  repeats_at_open.repeats = RepeatCheck::at_open;
  RecordPolicy repeats_at_read = lenient();
  repeats_at_read.repeats = RepeatCheck::at_read;
  // -1 is an integer that a u32 can't hold, so it is out of range, while 1.5 is the wrong type
  // altogether. With all fields required, {"name":"a"} lacks both count and sizes, and the fault
  // names count, the earlier one in the list given to open.
  const ReadCase cases[] = {
      {"plain record", R"({"name":"a","count":3})", lenient(), ""},
      {"null is absent", R"({"name":"a","count":null})", lenient(), ""},
      {"unlisted skipped", R"({"name":"a","extra":1})", lenient(), ""},
      {"unlisted refused", R"({"name":"a","extra":1})", strict, "unknown extra: found "},
      {"not an object", R"([1])", lenient(), "not an object : found sequence"},
      {"required absent", R"({"count":1})", lenient(), "missing name: found "},
      {"listed all required", R"({"name":"a"})", all_required, "missing count: found "},
      {"wrong type", R"({"name":5})", lenient(), "wrong type name: found integer `5`"},
      {"negative unsigned", R"({"name":"a","count":-1})", lenient(), "out of range count: found integer `-1`"},
      {"float for integer", R"({"name":"a","count":1.5})", lenient(), "wrong type count: found floating point `1.5`"},
      {"list element", R"({"name":"a","sizes":[1,"x"]})", lenient(), "wrong type sizes[1]: found string \"x\""},
      {"repeat ignored", R"({"name":"a","name":"b"})", lenient(), ""},
      {"repeat refused at open", R"({"name":"a","count":1,"count":2})", repeats_at_open, "repeated count: found "},
      {"repeat refused at read", R"({"name":"a","count":1,"count":2})", repeats_at_read, "repeated count: found "},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_case(c), c.expected) << c.name;
  }
}

TEST(JsonRecord, NestedRecordsNameTheirPlace) {
  SortedJson value = SortedJson::parse(R"({"package":{"entries":[{"id":1},{"id":"two"}]}})");
  auto top = Record<const SortedJson>::open(value, "", lenient());
  ASSERT_TRUE(top);
  auto package = top->record("package");
  ASSERT_TRUE(package);
  // The reader runs on one entry at a time. Entry 0 reads as 1; entry 1 fails, and its fault
  // becomes the result of the whole list, with the path joined from "package", "entries", "[1]"
  // and "id".
  auto ids = package->records<std::int64_t>(
      "entries", [](const Record<const SortedJson>& entry) { return entry.required<std::int64_t>("id"); });
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error(), "wrong type package.entries[1].id: found string \"two\"");
}

TEST(JsonRecord, ARecordThatIsNotAnObjectNamesItsPlace) {
  SortedJson value = SortedJson::parse(R"({"package":{"entries":[{"id":1},7]},"summary":[]})");
  auto top = Record<const SortedJson>::open(value, "", lenient());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->record("summary").error(), "not an object summary: found sequence");
  auto ids = top->record("package")->records<std::int64_t>(
      "entries", [](const Record<const SortedJson>& entry) { return entry.required<std::int64_t>("id"); });
  // The path stops at the element, without ".id": 7 is refused as a record before the reader could
  // ask it for a field.
  EXPECT_EQ(ids.error(), "not an object package.entries[1]: found integer `7`");
}

}  // namespace
}  // namespace vrl::json
