// The files of a world, a server folder and the controller's store, as a
// hostile download or local user may leave them: a link to /dev/zero, a FIFO
// nobody writes, a sparse file one byte over the file's cap. Each read
// answers at once with the file's path and what is wrong with it; the
// sparse file is refused by its size, before it is read or hashed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/test_support/hostile_files.h"
#include "pregen/chunks/level_dat_seed.h"
#include "pregen/chunks/operations_manifest_reader.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/tests/managed_world_fixture.h"
#include "pregen/documents/world_identity.h"
#include "pregen/runner/pregen_eula.h"
#include "pregen/runner/runtime_artifact.h"
#include "pregen/runner/server_properties.h"

namespace vrl::pregen {
namespace {

namespace fs = std::filesystem;
using testing::ManagedWorldFixture;
using vrl::testing::HostileFile;

// What a reader answers for the hostile file at `file` in the fixture.
using Reader = std::function<std::string(ManagedWorldFixture& f, const fs::path& file)>;

struct OutsideFile {
  std::string what;
  std::uint64_t cap;
  // Where the file is, in the fixture.
  std::function<fs::path(const ManagedWorldFixture&)> place;
  // What a sparse file holds at its start, so that reading it whole would
  // be seen (an accepting eula.txt).
  std::string start;
  Reader read;
  // The answer, from the refusal's text (the path, then the cause).
  std::function<std::string(const fs::path& file, const std::string& refusal)> expected;
  // A link in the file's place is refused as a link, not by what it points at.
  bool refuses_links = false;
};

std::string text_of(const Status& status) { return status ? "ok" : status.error(); }
template <typename T>
std::string text_of(const Result<T>& result) {
  return result ? "ok" : result.error();
}
template <typename T>
std::string text_of(const Outcome<T>& result) {
  return result ? "ok" : result.error().message;
}

const OutsideFile kOutsideFiles[] = {
    {"level.dat seed", kMaxLevelDatBytes, [](const auto& f) { return f.world / "level.dat"; }, "",
     [](auto& f, const auto&) { return text_of(read_level_dat_seed(f.world)); },
     [](const auto& file, const auto& cause) { return "could not read level.dat: " + file.string() + ": " + cause; }},
    {"level.dat fingerprint", kMaxLevelDatBytes, [](const auto& f) { return f.world / "level.dat"; }, "",
     [](auto& f, const auto&) { return text_of(check_managed_world_fingerprint(f.profile, f.world)); },
     [](const auto& file, const auto& cause) { return "could not hash " + file.string() + ": " + cause; }},
    {"runtime jar inspection", kMaxRuntimeArtifactBytes,
     [](const auto& f) { return f.server / "mods" / "veyra_pregen-neoforge-0.1.0.jar"; }, "",
     [](auto&, const auto& file) { return text_of(inspect_runtime_artifact_job(file)); },
     [](const auto& file, const auto& cause) {
       return "could not read runtime artifact: " + file.string() + ": " + cause;
     }},
    {"runtime jar check", kMaxRuntimeArtifactBytes,
     [](const auto& f) { return f.server / "mods" / "veyra_pregen-neoforge-0.1.0.jar"; }, "",
     [](auto& f, const auto&) { return text_of(check_runtime_artifact(f.profile, f.server)); },
     [](const auto&, const auto&) { return std::string("managed runtime artifact is missing"); }},
    {"eula.txt", kMaxEulaBytes, [](const auto& f) { return f.server / "eula.txt"; }, "eula=true\n",
     [](auto&, const auto& file) { return std::string(read_eula_accepted(file) ? "accepted" : "not accepted"); },
     [](const auto&, const auto&) { return std::string("not accepted"); }},
    {"server.properties", kMaxServerPropertiesBytes, [](const auto& f) { return f.server / "server.properties"; }, "",
     [](auto& f, const auto&) { return text_of(write_server_properties(f.server)); },
     [](const auto&, const auto& cause) { return "could not write server.properties: " + cause; }, true},
    {"queue document", kMaxPregenDocumentBytes,
     [](const auto& f) { return pregen_document_path(f.app, PregenDocumentKind::queue, "q1"); }, "",
     [](auto& f, const auto&) { return text_of(load_pregen_document(f.app, PregenDocumentKind::queue, "q1")); },
     [](const auto& file, const auto& cause) {
       return "could not read pregen document: " + file.string() + ": " + cause;
     }},
    {"operations manifest", kMaxManifestBytes, [](const auto& f) { return f.dir.path() / "package" / "manifest.json"; },
     "", [](auto& f, const auto&) { return text_of(read_operations_manifest(f.dir.path() / "package")); },
     [](const auto& file, const auto& cause) {
       return "could not read operations manifest: " + file.string() + ": " + cause;
     }},
};

std::string refusal_cause(const OutsideFile& outside, const fs::path& file, HostileFile kind,
                          std::uint64_t sparse_bytes) {
  switch (kind) {
    case HostileFile::link_to_dev_zero:
      if (outside.refuses_links) return "refusing to write through the symbolic link " + file.string();
      return "not a regular file";
    case HostileFile::fifo_without_writer:
      return "not a regular file";
    case HostileFile::sparse_over_cap:
      return std::to_string(sparse_bytes) + " bytes, more than the " + std::to_string(outside.cap) + " allowed";
  }
  return {};
}

bool still_planted(const fs::path& file, HostileFile kind, std::uint64_t sparse_bytes) {
  std::error_code error;
  switch (kind) {
    case HostileFile::link_to_dev_zero:
      return fs::read_symlink(file, error) == "/dev/zero";
    case HostileFile::fifo_without_writer:
      return fs::is_fifo(fs::symlink_status(file, error));
    case HostileFile::sparse_over_cap:
      return fs::file_size(file, error) == sparse_bytes;
  }
  return false;
}

// Run on the test's own thread: a read that waited on the FIFO would never
// return, and the test would fail by its timeout.
TEST(OutsideFiles, HostileFilesAreRefusedAtOnceWithTheirPath) {
  for (const OutsideFile& outside : kOutsideFiles) {
    for (HostileFile kind : vrl::testing::kHostileFiles) {
      ManagedWorldFixture f;
      const fs::path file = outside.place(f);
      fs::create_directories(file.parent_path());
      fs::remove(file);
      const std::uint64_t sparse_bytes = outside.cap + 1;
      vrl::testing::plant_hostile_file(file, kind, sparse_bytes, outside.start);
      EXPECT_EQ(outside.read(f, file), outside.expected(file, refusal_cause(outside, file, kind, sparse_bytes)))
          << outside.what << ", " << vrl::testing::hostile_file_name(kind);
      EXPECT_TRUE(still_planted(file, kind, sparse_bytes))
          << outside.what << ", " << vrl::testing::hostile_file_name(kind);
    }
  }
}

}  // namespace
}  // namespace vrl::pregen
