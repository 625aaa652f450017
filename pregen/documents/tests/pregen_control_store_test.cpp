/*
 * Tests saving, loading and listing of JSON documents in the pregen-controller folder of a
 * temporary home. Store calls are mixed with direct reads, writes and renames in that folder, so
 * file names, stored bytes and leftovers are fixed along with the returned values. A save over an
 * existing document passes through a temporary file and a .bak backup before the new file is in
 * place. Two tests stop or imitate that sequence midway and require that a load still finds a
 * document, and the last one runs all three operations from several threads.
 */
#include "pregen/documents/pregen_control_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/json_io.h"
#include "platform/shell/durable_write.h"
#include "platform/test_support/durable_interruption.h"
#include "platform/test_support/test_support.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using vrl::testing::read_file;
using vrl::testing::TempDir;

// A kind accepts exactly one schema text, so a document saved in these tests must carry the one
// that belongs to its kind.
constexpr char kQueueSchema[] = "veyra-relief-lab.pregen-queue.v2";
constexpr char kWorldSchema[] = "veyra-relief-lab.pregen-managed-world.v2";

// Dereferences the result without a check, so it is meant for texts that are known to parse.
json::Json parse(const std::string& text) { return *json::parse(text); }

// The marker tells one saved version from another when it is loaded again. It is spliced into the
// JSON as it stands, so it must not contain quotes or backslashes.
json::Json queue(const std::string& marker) {
  return parse(R"({"schema":")" + std::string(kQueueSchema) + R"(","jobs":[],"marker":")" + marker + "\"}");
}

// Goes round the store on purpose, to plant files that a save would refuse or clean up.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A set, because directory iteration has no fixed order; comparing the whole set also reveals
// files nobody expected.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(PregenControlStore, IdsAreCheckedBySaveAndLoad) {
  TempDir home;
  struct Case {
    std::string id;
    bool accepted;
  };
  // The length limit is met from both sides, 96 letters passing and 97 failing. The accented
  // letter fails because only ASCII counts, and "../x" would otherwise name a file outside the
  // store folder.
  const std::vector<Case> cases = {
      {std::string(96, 'a'), true},
      {std::string(97, 'a'), false},
      {"", false},
      {"a.b", false},
      {"a b", false},
      {"caf\xC3\xA9", false},
      {"A-z_09", true},
      {"../x", false},
  };
  for (const auto& c : cases) {
    auto saved = save_pregen_document(home.path(), PregenDocumentKind::queue, c.id, queue("1"));
    // Load must refuse a bad id by itself with the same message, not report it as a document that
    // was never saved. For a good id the outer result says the load worked and the inner one that
    // a document exists.
    auto loaded = load_pregen_document(home.path(), PregenDocumentKind::queue, c.id);
    if (c.accepted) {
      EXPECT_TRUE(saved) << c.id;
      EXPECT_TRUE(loaded && *loaded) << c.id;
    } else {
      const std::string message = "pregen document id must use 1-96 ASCII letters, digits, '-' or '_'";
      EXPECT_EQ(saved.error(), message) << c.id;
      EXPECT_EQ(loaded.error(), message) << c.id;
    }
  }
}

TEST(PregenControlStore, SchemaOfTheKindIsRequired) {
  TempDir home;
  struct Case {
    PregenDocumentKind kind;
    std::string document;
    std::string message;
  };
  // A schema that is missing or not a string is shown as empty in the message. The last case
  // differs by one trailing space, so the text is compared without trimming.
  const std::vector<Case> cases = {
      {PregenDocumentKind::managed_world, queue("q").dump(),
       "unexpected pregen document schema: veyra-relief-lab.pregen-queue.v2"},
      {PregenDocumentKind::queue, "[]", "unexpected pregen document schema: "},
      {PregenDocumentKind::queue, R"({"schema":7})", "unexpected pregen document schema: "},
      {PregenDocumentKind::queue, R"({"schema":"veyra-relief-lab.pregen-queue.v2 "})",
       "unexpected pregen document schema: veyra-relief-lab.pregen-queue.v2 "},
  };
  for (const auto& c : cases) {
    auto saved = save_pregen_document(home.path(), c.kind, "x", parse(c.document));
    ASSERT_FALSE(saved) << c.document;
    EXPECT_EQ(saved.error(), c.message);
  }
  EXPECT_FALSE(fs::exists(home.path() / "pregen-controller" / "queue-x.json"));
}

TEST(PregenControlStore, StoredFormIsSortedWithOneFinalLineFeedAndKeepsNumberKinds) {
  TempDir home;
  // The keys are deliberately out of order, and 4096 appears once as an integer and once as
  // 4096.0.
  auto document = parse(R"({"schema":"veyra-relief-lab.pregen-managed-world.v2","z":{"b":1,"a":4096.0},)"
                        R"("jobs":[],"heap":4096,"B":{},"neg":-3})");
  auto saved = save_pregen_document(home.path(), PregenDocumentKind::managed_world, "world-1", document);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, home.path() / "pregen-controller" / "managed-world-world-1.json");
  // Keys are sorted by byte at each level, so "B" comes before "heap", and "a" before "b" inside
  // "z". 4096.0 keeps its fraction; written as 4096 it would come back as an integer.
  EXPECT_EQ(read_file(*saved),
            "{\n"
            "  \"B\": {},\n"
            "  \"heap\": 4096,\n"
            "  \"jobs\": [],\n"
            "  \"neg\": -3,\n"
            "  \"schema\": \"veyra-relief-lab.pregen-managed-world.v2\",\n"
            "  \"z\": {\n"
            "    \"a\": 4096.0,\n"
            "    \"b\": 1\n"
            "  }\n"
            "}\n");
  auto loaded = load_pregen_document(home.path(), PregenDocumentKind::managed_world, "world-1");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_TRUE((**loaded)["heap"].is_number_integer());
  EXPECT_TRUE((**loaded)["z"]["a"].is_number_float());
  EXPECT_EQ(names_in(home.path() / "pregen-controller"), std::set<std::string>{"managed-world-world-1.json"});
  struct stat info {};
  ASSERT_EQ(::stat((home.path() / "pregen-controller").c_str(), &info), 0);
  // The mask leaves the permission bits alone: the store folder is open to its owner and nobody
  // else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PregenControlStore, ListingKeepsOnlyLoadableDocumentsOfTheKindInByteOrder) {
  TempDir home;
  // Nothing has been saved yet, so the store folder does not exist; that is an empty list and not
  // an error.
  EXPECT_EQ(list_pregen_documents(home.path(), PregenDocumentKind::queue).value(), std::vector<std::string>{});
  for (std::string id : {"world-1", "World-2", "world-10", "world-2"}) {
    ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, id, queue(id)));
  }
  ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::managed_world, "w",
                                   parse(R"({"schema":")" + std::string(kWorldSchema) + "\"}")));
  const fs::path store = home.path() / "pregen-controller";
  // The bytes of a valid document, reused so that the files planted next can be turned down for
  // their names alone.
  const std::string good = read_file(store / "queue-world-1.json");
  // Names that are not queue documents, a broken one and a foreign schema.
  for (std::string name : {"queue-x.json.tmp", "Queue-x.json", "queue-.json", "queue-a.b.json", "queue-x.jsonx"}) {
    write(store / name, good);
  }
  write(store / "queue-y.json", "{not json");
  write(store / "queue-other.json", R"({"schema":"veyra-relief-lab.pregen-ledger.v2"})");
  fs::create_directory(store / "queue-dir.json");
  const std::string broken = read_file(store / "queue-y.json");

  auto listed = list_pregen_documents(home.path(), PregenDocumentKind::queue);
  ASSERT_TRUE(listed) << listed.error();
  // Byte order, not number or dictionary order: "W" sorts before "w", and "world-10" before
  // "world-2" because "1" is less than "2". The broken, foreign and folder entries are skipped
  // without failing the listing.
  EXPECT_EQ(*listed, (std::vector<std::string>{"World-2", "world-1", "world-10", "world-2"}));

  // What the listing passes over in silence, a load by id reports as an error.
  auto y = load_pregen_document(home.path(), PregenDocumentKind::queue, "y");
  ASSERT_FALSE(y);
  EXPECT_TRUE(y.error().starts_with("invalid stored pregen document: ")) << y.error();
  auto other = load_pregen_document(home.path(), PregenDocumentKind::queue, "other");
  EXPECT_EQ(other.error(), "unexpected pregen document schema: veyra-relief-lab.pregen-ledger.v2");
  // Neither listing nor loading may repair or remove a file it cannot parse.
  EXPECT_EQ(read_file(store / "queue-y.json"), broken);
  auto never = load_pregen_document(home.path(), PregenDocumentKind::queue, "never");
  // An id that was never saved is a successful load with no document in it.
  ASSERT_TRUE(never);
  EXPECT_FALSE(*never);
}

TEST(PregenControlStore, SaveOverAnExistingDocumentLeavesNoSiblings) {
  TempDir home;
  const fs::path store = home.path() / "pregen-controller";
  ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("1")));
  // Leftovers of an earlier write must neither block the next save nor outlive it.
  write(store / "queue-q.json.bak", "stale");
  write(store / "queue-q.json.tmp", "stale");
  ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("2")));
  EXPECT_EQ(names_in(store), std::set<std::string>{"queue-q.json"});
  EXPECT_EQ((*load_pregen_document(home.path(), PregenDocumentKind::queue, "q").value())["marker"], "2");
}

// A save stopped at each point of its write, as a crash would leave it: the
// document is never lost, and list and load see the old or the new one.
TEST(PregenControlStore, InterruptedSaveNeverLosesTheDocument) {
  struct Case {
    shell::DurablePoint point;
    std::string visible;  // the marker a load sees afterwards
  };
  // Up to the backup step the old version is the one to be found. Once the replacement has
  // happened the new one is visible, even though the interrupted save still reports failure.
  const std::vector<Case> cases = {
      {shell::DurablePoint::temp_written, "old"},
      {shell::DurablePoint::backup_made, "old"},
      {shell::DurablePoint::replaced, "new"},
  };
  for (const auto& c : cases) {
    TempDir home;
    const fs::path store = home.path() / "pregen-controller";
    ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("old")));
    {
      // The predicate picks the point at which the save stops. The inner block ends the
      // interruption, so the later calls run undisturbed.
      shell::ScopedDurableInterruption stop([&](shell::DurablePoint p) { return p == c.point; });
      EXPECT_FALSE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("new")));
    }
    // At this point the document is missing under its own name and only the backup holds it, the
    // state that list and load have to recover from.
    if (c.point == shell::DurablePoint::backup_made) {
      EXPECT_FALSE(fs::exists(store / "queue-q.json"));
      EXPECT_TRUE(fs::exists(store / "queue-q.json.bak"));
    }
    // The listing runs before the load, so it has to cope with a lone backup without help from a
    // load.
    auto listed = list_pregen_documents(home.path(), PregenDocumentKind::queue);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, std::vector<std::string>{"q"}) << static_cast<int>(c.point);
    auto loaded = load_pregen_document(home.path(), PregenDocumentKind::queue, "q");
    ASSERT_TRUE(loaded && *loaded) << static_cast<int>(c.point);
    EXPECT_EQ((**loaded)["marker"], c.visible);
    // The next save completes and cleans up after the interrupted one.
    ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("next")));
    EXPECT_EQ(names_in(store), std::set<std::string>{"queue-q.json"});
    EXPECT_EQ((*load_pregen_document(home.path(), PregenDocumentKind::queue, "q").value())["marker"], "next");
  }
}

TEST(PregenControlStore, LoadPutsALoneBackupBackBeforeAnything) {
  TempDir home;
  const fs::path store = home.path() / "pregen-controller";
  ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("old")));
  // Imitates a crash between making the backup and putting the new file in place.
  fs::rename(store / "queue-q.json", store / "queue-q.json.bak");
  auto loaded = load_pregen_document(home.path(), PregenDocumentKind::queue, "q");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((**loaded)["marker"], "old");
  // The backup was moved back to the document's name, not merely read where it lay.
  EXPECT_EQ(names_in(store), std::set<std::string>{"queue-q.json"});
}

// Saves and loads of one document from many threads: every load sees a
// whole document, and the last save wins with no sibling left.
TEST(PregenControlStore, OperationsOnOneDocumentRunOneAtATime) {
  TempDir home;
  // The document exists before a thread starts, so a load that finds nothing is a failure and not
  // an early arrival.
  ASSERT_TRUE(save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue("start")));
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Four even threads save and four odd ones load and list, 25 rounds each: 100 saves
        // against 100 loads and 100 listings.
        if (t % 2 == 0) {
          if (!save_pregen_document(home.path(), PregenDocumentKind::queue, "q", queue(std::to_string(t)))) ++failures;
        } else {
          auto loaded = load_pregen_document(home.path(), PregenDocumentKind::queue, "q");
          if (!loaded || !*loaded) ++failures;
          auto listed = list_pregen_documents(home.path(), PregenDocumentKind::queue);
          // A listing that caught a save halfway could miss the document, so anything but exactly
          // one entry counts as a failure.
          if (!listed || listed->size() != 1) ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(names_in(home.path() / "pregen-controller"), std::set<std::string>{"queue-q.json"});
}

}  // namespace
}  // namespace vrl::pregen
