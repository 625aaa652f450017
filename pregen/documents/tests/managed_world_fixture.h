#pragma once
// A registered managed world for tests: an application folder holding its
// profile, a server folder with the companion mod's jar and a world whose
// level.dat the profile's fingerprint names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/digest.h"
#include "platform/json_io.h"
#include "platform/test_support/test_support.h"
#include "pregen/documents/pregen_control_store.h"
#include "pregen/documents/world_identity.h"
#include "pregen/documents/world_session_lock.h"

namespace vrl::pregen::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A copy of a read-only sample (a real world) that the test may change.
// Folders are made with the usual bits, not the sample's, so the copy can
// be filled by an account that may not write into a read-only folder.
inline fs::path writable_copy(const fs::path& source, const fs::path& into) {
  fs::create_directories(into);
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const fs::path to = into / fs::relative(entry.path(), source);
    if (entry.is_symlink()) {
      fs::copy_symlink(entry.path(), to);
    } else if (entry.is_directory()) {
      fs::create_directory(to);
    } else {
      fs::copy_file(entry.path(), to);
      fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
  return into;
}

// The world's session.lock taken as a chunk operation takes it, in the
// world root opened once.
inline Result<WorldSessionLock> lock_world(const fs::path& world_root) {
  auto world = open_managed_world_root(world_root);
  if (!world) return fail(world.error());
  return lock_managed_world(*world);
}

inline constexpr char kJarBytes[] = "companion mod jar";

struct ManagedWorldFixture {
  vrl::testing::TempDir dir;
  fs::path app = dir.path() / "app";
  fs::path server = dir.path() / "server";
  fs::path world = server / "world";
  json::Json profile;

  explicit ManagedWorldFixture(const std::string& level_dat = "level data") {
    write_file(world / "level.dat", level_dat);
    write_file(server / "mods" / "veyra_pregen-neoforge-0.1.0.jar", kJarBytes);
    profile = *json::parse(R"({
      "schema": "veyra-relief-lab.pregen-managed-world.v2",
      "profileId": "p1",
      "loader": "neoforge",
      "dimensions": [{"dimensionId": "minecraft:overworld", "regionRoot": "region",
                      "entityRoot": "entities", "poiRoot": "poi"}],
      "runtime": {"runtimeArtifact": "mods/veyra_pregen-neoforge-0.1.0.jar"}
    })");
    profile["serverRoot"] = server.string();
    profile["worldRoot"] = world.string();
    profile["fingerprint"] = digest::sha256_hex(level_dat);
    profile["runtime"]["runtimeArtifactSha256"] = digest::sha256_hex(kJarBytes);
    save();
  }

  void save() { ASSERT_TRUE(save_pregen_document(app, PregenDocumentKind::managed_world, "p1", profile)); }

  json::Json job() const {
    json::Json job = *json::parse(R"({
      "schema": "veyra-relief-lab.pregen-runtime-job.v2",
      "jobId": "job-1",
      "profileId": "p1",
      "dimensionId": "minecraft:overworld",
      "operation": "generate",
      "stopServerOnComplete": false,
      "resourceLimits": {"maxWorkers": 4, "chunksPerTick": 16, "minTicksBetweenBatches": 0},
      "chunks": [{"x": 0, "z": 0}, {"x": 1, "z": 0}]
    })");
    job["profileFingerprint"] = profile["fingerprint"];
    return job;
  }

  fs::path job_file() const { return server / "config" / "veyra_pregen" / "job.json"; }
};

}  // namespace vrl::pregen::testing
