/*
 * Runs a managed launch's checks one after another and assembles the command line from what they
 * yield. The loaded profile supplies the document, the server root and the world root that the
 * later steps use. Its runtime section then gives the Java executable, the launch target and the
 * heap size. Nothing is started here: the caller gets a plan holding the working folder and the
 * arguments.
 */
#include "pregen/runner/managed_launch_plan.h"

#include <cstdint>
#include <optional>

#include "platform/json_io.h"
#include "pregen/documents/file_kind.h"
#include "pregen/documents/managed_world_profile.h"
#include "pregen/documents/world_identity.h"
#include "pregen/runner/managed_launch_target.h"
#include "pregen/runner/pregen_eula.h"
#include "pregen/runner/runtime_artifact.h"
#include "pregen/runner/runtime_job.h"
#include "pregen/runner/server_properties.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// A non-negative JSON integer; a float (4096.0), a text or a negative
// number is not a heap size.
std::optional<std::uint64_t> heap_mib(const json::Json& runtime) {
  auto found = runtime.find("maxHeapMiB");
  if (found == runtime.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Covers an integer stored as signed; the sign test comes first, so the cast below cannot turn
  // -1 into a huge heap.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

Status check_eula(const fs::path& server_root) {
  // A read failure of whatever kind is reported as a missing file.
  auto text = read_eula_text(server_root / "eula.txt");
  if (!text) return fail("server eula.txt is missing");
  if (!eula_text_accepts(*text)) return fail("server EULA is not accepted");
  return {};
}

}  // namespace

Result<ManagedLaunchPlan> plan_managed_launch(const fs::path& app_folder, std::string_view profile_id) {
  auto profile = load_managed_world_profile(app_folder, profile_id);
  if (!profile) return fail(profile.error());
  if (auto identity = check_managed_world_identity(profile->world_root); !identity) return fail(identity.error());
  if (auto fingerprint = check_managed_world_fingerprint(profile->document, profile->world_root); !fingerprint) {
    return fail(fingerprint.error());
  }
  if (auto artifact = check_runtime_artifact(profile->document, profile->server_root); !artifact) {
    return fail(artifact.error());
  }
  // Looks only for the file's presence; the job's content is not read here.
  if (!names_regular_file(companion_config_folder(profile->server_root) / "job.json")) {
    return fail("no staged VEYRA pregen job");
  }
  if (auto eula = check_eula(profile->server_root); !eula) return fail(eula.error());
  // Tested before indexing, because indexing with an absent key would not report it as missing.
  if (!profile->document.contains("runtime")) return fail("managed runtime missing");
  const json::Json& runtime = profile->document["runtime"];
  auto java = require_managed_text(runtime, "javaExecutable");
  if (!java) return fail(java.error());
  // Both conditions share one message: a relative path is refused even if it would lead to an
  // existing file.
  if (!fs::path(*java).is_absolute() || !names_regular_file(*java)) {
    return fail("managed Java executable must be an existing absolute file");
  }
  auto target = resolve_managed_launch_target(runtime, profile->server_root);
  if (!target) return fail(target.error());
  // A runtime that is not an object has no heap size and fails with the same message as an absent
  // one.
  auto heap = runtime.is_object() ? heap_mib(runtime) : std::nullopt;
  if (!heap) return fail("managed maxHeapMiB missing");
  // Both ends are allowed: 512 passes and 511 does not. The message spells the limits out, so it
  // has to change together with the constants.
  if (*heap < kMinServerHeapMiB || *heap > kMaxServerHeapMiB) {
    return fail("managed maxHeapMiB is outside 512..1048576");
  }
  // Built before the settings are written, since it can still fail on the world's folder name;
  // such a failure then leaves the server's properties as they were.
  auto args = build_server_launch_args(*target, *heap, profile->world_root);
  if (!args) return fail(args.error());
  // Every server this program runs gets the pregen settings; idempotent.
  if (auto properties = write_server_properties(profile->server_root); !properties) {
    return fail(properties.error());
  }
  ManagedLaunchPlan plan{profile->server_root, {std::move(*java)}};
  // For a 4096 MiB heap and an argument file, argv becomes the Java path, -Xmx4096M, @ with the
  // file, nogui, then the universe and world pairs.
  plan.argv.insert(plan.argv.end(), args->begin(), args->end());
  return plan;
}

}  // namespace vrl::pregen
