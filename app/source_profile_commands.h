#pragma once
// The nine source profile commands: the cached summary of a profile, its
// preview stack and smoke test, staging and clearing of the imported source
// collection, and the four native pickers. Each makes the short steps that
// need no blocking, then waits for one blocking job.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_dispatcher.h"
#include "profiles/desktop/native_pickers.h"
#include "profiles/summary_document.h"
#include "worldgen_core/sampler/output/preview_smoke.h"
#include "worldgen_core/sources/preview_stack.h"

namespace vrl::app {

// The work each command hands to its blocking job. The program uses the
// standard work; tests may replace a part to see how a job that ends without
// a result is answered.
struct SourceProfileWork {
  std::function<Result<profiles::NativeSourceProfileSummary>(const std::string& path,
                                                             const std::filesystem::path& cache_folder)>
      load_summary;
  std::function<Result<wg::PreviewStackPayload>(const std::string& path, const std::vector<std::string>& keys,
                                                const std::string& seed, const std::string& dimension,
                                                const std::string& version)>
      build_stack;
  std::function<Result<wg::ProfilePreviewSmokeResult>(const std::string& path, const std::vector<std::string>& keys,
                                                      const std::string& seed, const std::string& dimension,
                                                      std::int32_t tile_size)>
      smoke_stack;
  std::function<Result<std::filesystem::path>(const std::filesystem::path& root,
                                              const std::optional<std::string>& current,
                                              const std::vector<std::string>& keys, const std::string& added)>
      stage_collection;
  std::function<Status(const std::filesystem::path& root)> clear_collection;
  std::function<Result<profiles::PickedPath>()> pick_mod_jar;
  std::function<Result<profiles::PickedPath>()> pick_datapack_zip;
  std::function<Result<profiles::PickedPath>()> pick_instance_folder;
  std::function<Result<profiles::PickedPath>(const std::string& kind)> pick_pregen_path;

  static SourceProfileWork standard();
};

// What the commands run; `standard()` until a test replaces it.
SourceProfileWork& source_profile_work();

}  // namespace vrl::app
