/*
 * Decides whether an output path may be written and puts the bytes there through a temporary file
 * in the same folder. Publishing runs the guard, writes the temporary, moves it into place and
 * syncs the folder, in that order. The guard only looks, so the move itself must still refuse an
 * existing target when force is off.
 */
#include "diagnostics/fixture_publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/shell/durable_write.h"
#include "platform/utf8.h"

namespace vrl::diagnostics {
namespace {

namespace fs = std::filesystem;

// A link whose target is gone counts as missing, as does a path that cannot be examined.
bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Compares a whole component and folds ASCII letters only, whatever the locale: "Saves" matches,
// "saves2" does not.
bool is_minecraft_folder_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "saves" || lower == ".minecraft";
}

constexpr char kInsideMinecraft[] = "refusing terrain export inside a Minecraft instance or world directory";

bool names_a_minecraft_folder(const fs::path& path) {
  for (const fs::path& component : path.relative_path()) {
    const std::string& name = component.native();
    if (name.empty() || name == "." || name == "..") continue;
    if (!is_valid_utf8(name)) continue;
    if (is_minecraft_folder_name(name)) return true;
  }
  return false;
}

// An empty parent, as in "out.json", means the current folder and is not reported missing.
bool parent_missing(const fs::path& output) {
  const fs::path parent = output.parent_path();
  return !parent.empty() && !exists_following_links(parent);
}

}  // namespace

Status move_into_place(const fs::path& from, const fs::path& to, bool replace) {
  const auto system_failure = [] { return fail(std::strerror(errno)); };
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? Status{} : system_failure();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These two say that the file system or the kernel lacks the flag. Any other error, such as an
  // existing target, is the real answer and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return system_failure();
  // link also fails when the target exists, which keeps the promise not to replace; plain rename
  // would overwrite it.
  if (::link(from.c_str(), to.c_str()) != 0) return system_failure();
  ::unlink(from.c_str());
  return {};
}

Status guard_output_location(const fs::path& output, bool force) {
  if (names_a_minecraft_folder(output)) return fail(kInsideMinecraft);
  struct stat found {};
  // lstat looks at the link itself, so even a dangling link counts as present.
  const bool present = ::lstat(output.c_str(), &found) == 0;
  if (!force && present) return fail("output exists; use --force to replace");
  if (parent_missing(output)) return fail("output parent directory must already exist");
  // The folder as the system resolves it: through a link to a world's folder
  // the output lands in the world.
  const fs::path parent = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  char resolved[PATH_MAX];
  // realpath needs an existing folder, which is why the parent is checked before. With a parent
  // "out" linked to "/games/.minecraft/saves", the typed name passes and the resolved one is
  // refused.
  if (::realpath(parent.c_str(), resolved) == nullptr) {
    return fail(std::string("resolve output parent directory: ") + std::strerror(errno));
  }
  if (names_a_minecraft_folder(resolved)) return fail(kInsideMinecraft);
  // Reached with a present output only under force; without it the guard has already returned.
  if (present && S_ISLNK(found.st_mode)) return fail("output is a symbolic link; refusing to replace it");
  if (present && !S_ISREG(found.st_mode))
    return fail("output exists and is not a regular file; refusing to replace it");
  return {};
}

Status publish_output_atomically(const fs::path& output, std::string_view bytes, bool force) {
  if (auto guarded = guard_output_location(output, force); !guarded) return guarded;
  if (parent_missing(output)) return fail("output parent directory must already exist");
  const std::string name = output.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return fail("output filename must be UTF-8");

  // Kept in the output's folder so that the rename stays within one file system. For
  // "/data/t.json" and process 42 this is "/data/.t.json.42.tmp".
  const fs::path temp = output.parent_path() / ("." + name + "." + std::to_string(::getpid()) + ".tmp");
  if (auto written = shell::write_new_file(temp, bytes); !written) {
    const shell::DurableError& error = written.error();
    switch (error.step) {
      case shell::DurableStep::create_new:
        // The name may already belong to a file this call did not make, so nothing is removed
        // here, unlike in the later steps.
        return fail("create temporary output: " + error.cause);
      case shell::DurableStep::write_new:
      case shell::DurableStep::create_temp:
      case shell::DurableStep::write_temp:
      case shell::DurableStep::backup:
      case shell::DurableStep::replace:
      case shell::DurableStep::remove_backup:
      case shell::DurableStep::refuse_link:
        ::unlink(temp.c_str());
        return fail("write output: " + error.cause);
    }
  }
  if (auto moved = move_into_place(temp, output, force); !moved) {
    ::unlink(temp.c_str());
    return fail("atomically publish output: " + moved.error());
  }
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  // The output already holds the new bytes here; a failure means that the rename may not survive a
  // crash of the system.
  if (auto synced = shell::sync_folder(folder); !synced) {
    return fail("atomically publish output: " + synced.error().cause);
  }
  return {};
}

}  // namespace vrl::diagnostics
