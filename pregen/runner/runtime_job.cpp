/*
 * Checks a generate job against the managed-world profile and, once everything agrees, writes it
 * as job.json into the companion mod's config folder. The writing call loads the profile, then
 * checks the world, the job and the jar in turn, and makes folders only after the last check has
 * passed. Job and profile members are compared by JSON kind as well as by value. The first failure
 * ends the work, and its text goes back to the caller as it is.
 */
#include "pregen/runner/runtime_job.h"

#include <cstdint>
#include <limits>
#include <string>

#include "pregen/documents/managed_world_profile.h"
#include "pregen/documents/passing_backup.h"
#include "pregen/documents/path_lock.h"
#include "pregen/documents/world_identity.h"
#include "pregen/runner/runtime_artifact.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

using ValueType = json::Json::value_t;

// Covers both ways the library stores a whole number, signed and unsigned. A float such as 1.0 is
// not one, even without a fraction.
bool is_integer(const json::Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// Equal JSON values: the same type and value, integers and floats being
// different kinds of number.
bool same_json(const json::Json& a, const json::Json& b) {
  // Whole numbers are handled before the type test below, because the same 5 is stored unsigned
  // when parsed from text and signed when set from a C++ int.
  if (is_integer(a) && is_integer(b)) {
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      // One negative and one unsigned can only be equal when both fit.
      const json::Json& s = a.is_number_unsigned() ? b : a;
      const json::Json& u = a.is_number_unsigned() ? a : b;
      // The sign is tested before the cast: -1 cast to unsigned would be 18446744073709551615 and
      // would equal that number.
      return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    return a == b;
  }
  // An integer against a float ends here, so 1 and 1.0 differ, also when nested in arrays or
  // objects.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Keys are unique within an object, so equal sizes and finding each key of a in b are enough;
    // b needs no walk of its own.
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

// A key compared between the job and the profile; absent on both sides is equal.
bool same_member(const json::Json& job, std::string_view job_key, const json::Json& profile,
                 std::string_view profile_key) {
  const std::string jk(job_key), pk(profile_key);
  bool in_job = job.contains(jk);
  bool in_profile = profile.is_object() && profile.contains(pk);
  // A key holding null counts as present, so null on one side and no key on the other is a
  // mismatch.
  if (!in_job || !in_profile) return in_job == in_profile;
  return same_json(job[jk], profile[pk]);
}

bool string_member_is(const json::Json& object, const char* key, std::string_view expected) {
  // The type is tested before get_ref, which throws for a value that is not a string.
  return object.contains(key) && object[key].is_string() && object[key].get_ref<const std::string&>() == expected;
}

std::optional<std::int64_t> integer_in(const json::Json& value, std::int64_t low, std::int64_t high) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Compared while still unsigned: a number from 2^63 up would turn negative in the cast below
    // and slip under high.
    if (n > static_cast<std::uint64_t>(high)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (!value.is_number_integer()) return std::nullopt;
  auto n = value.get<std::int64_t>();
  if (n < low || n > high) return std::nullopt;
  return n;
}

Status check_resource_limits(const json::Json& job) {
  if (!job.contains("resourceLimits") || !job["resourceLimits"].is_object()) {
    return fail("runtime job resourceLimits missing");
  }
  const json::Json& limits = job["resourceLimits"];
  struct Limit {
    const char* key;
    std::int64_t low;
    std::int64_t high;
  };
  // The first limit that fails ends the check, and its text names the key and the range. A
  // maxWorkers of 257 gives "runtime job resourceLimits.maxWorkers must be an integer from 1 to
  // 256".
  for (const Limit& limit :
       {Limit{"maxWorkers", 1, 256}, Limit{"chunksPerTick", 1, 1024}, Limit{"minTicksBetweenBatches", 0, 1200}}) {
    if (!limits.contains(limit.key) || !integer_in(limits[limit.key], limit.low, limit.high)) {
      return fail("runtime job resourceLimits." + std::string(limit.key) + " must be an integer from " +
                  std::to_string(limit.low) + " to " + std::to_string(limit.high));
    }
  }
  return {};
}

Status check_chunks(const json::Json& chunks) {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const json::Json& chunk = chunks[i];
    // The size test refuses extra keys, so {x, y, z} fails. An x of 2147483647 passes and
    // 2147483648 does not; the index in the text counts from 0.
    bool valid = chunk.is_object() && chunk.size() == 2 && chunk.contains("x") && chunk.contains("z") &&
                 integer_in(chunk["x"], low, high) && integer_in(chunk["z"], low, high);
    if (!valid) return fail("runtime job chunk " + std::to_string(i) + " must be {x, z} of 32-bit integers");
  }
  return {};
}

// config/veyra_pregen, below the server root.
fs::path companion_config_relative() { return fs::path("config") / "veyra_pregen"; }

}  // namespace

fs::path companion_config_folder(const fs::path& server_root) { return server_root / companion_config_relative(); }

Result<shell::HeldFolder> hold_companion_config_folder(const fs::path& server_root, shell::MissingFolders missing) {
  return shell::hold_folder_beneath(server_root, companion_config_relative(), missing);
}

// Later tests lean on earlier ones: the job is known to be an object before its members are read,
// and chunks to be a non-empty array before check_chunks walks it.
Status check_runtime_job(const json::Json& profile, const json::Json& job) {
  if (!job.is_object() || !string_member_is(job, "schema", kRuntimeJobSchema)) {
    return fail("unsupported runtime job schema");
  }
  if (!string_member_is(job, "operation", "generate")) return fail("server runtime accepts generate-only jobs");
  if (!same_member(job, "profileId", profile, "profileId")) {
    return fail("runtime job profileId does not match managed profile");
  }
  if (!same_member(job, "profileFingerprint", profile, "fingerprint")) {
    return fail("runtime job profileFingerprint does not match managed profile");
  }
  if (!job.contains("dimensionId") || !job["dimensionId"].is_string()) return fail("runtime dimension missing");
  const std::string& dimension = job["dimensionId"].get_ref<const std::string&>();
  // Stays false when the profile has no dimensions array, so such a profile refuses every job.
  bool managed = false;
  if (profile.is_object() && profile.contains("dimensions") && profile["dimensions"].is_array()) {
    for (const auto& entry : profile["dimensions"]) {
      if (entry.is_object() && string_member_is(entry, "dimensionId", dimension)) {
        managed = true;
        break;
      }
    }
  }
  if (!managed) return fail("runtime job dimension is not managed");
  if (!job.contains("chunks") || !job["chunks"].is_array() || job["chunks"].empty()) {
    return fail("runtime job chunks are empty");
  }
  if (auto limits = check_resource_limits(job); !limits) return limits;
  return check_chunks(job["chunks"]);
}

Status write_json_atomically(const shell::HeldFolder& folder, const fs::path& name, const json::Json& value) {
  const std::string bytes = json::dump_pretty_sorted(value);
  // The text is made before the lock is taken, and the lock object lives until the return, so it
  // spans the whole write. The lock goes by the full shown path, which makes writers of job.json
  // and control.json independent of each other.
  auto lock = lock_path(folder.shown(name));
  if (auto written = write_through_passing_backup(folder, name, bytes); !written) return fail(written.error().cause);
  return {};
}

Result<fs::path> write_runtime_job(const fs::path& app_folder, std::string_view profile_id, const json::Json& job) {
  auto profile = load_managed_world_profile(app_folder, profile_id);
  if (!profile) return fail(profile.error());
  if (auto identity = check_managed_world_identity(profile->world_root); !identity) return fail(identity.error());
  if (auto fingerprint = check_managed_world_fingerprint(profile->document, profile->world_root); !fingerprint) {
    return fail(fingerprint.error());
  }
  if (auto checked = check_runtime_job(profile->document, job); !checked) return fail(checked.error());
  if (auto artifact = check_runtime_artifact(profile->document, profile->server_root); !artifact) {
    return fail(artifact.error());
  }
  // The checks above come first so that a refused job leaves an earlier job.json as it was. The
  // folder is made here if missing, since a newly provisioned server may not have it yet.
  auto folder = hold_companion_config_folder(profile->server_root, shell::MissingFolders::make);
  if (!folder) return fail(folder.error());
  if (auto written = write_json_atomically(*folder, "job.json", job); !written) return fail(written.error());
  return folder->shown("job.json");
}

}  // namespace vrl::pregen
