/*
 * Writes the text to a new file in a private two-level folder below a temporary root. Each level
 * is opened relative to the descriptor of the one above it, so a path swapped after its check
 * cannot redirect the later steps. The `folder` path serves for the messages and the returned
 * path, while the files are made through the descriptors.
 */
#include "pregen/documents/temp_pregen_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <string>

#include "platform/system_text.h"

namespace vrl::pregen {

namespace fs = std::filesystem;

namespace {

// Names tried after the first one is taken.
constexpr int kMaxOtherNames = 1000;

// Owns one descriptor and closes it on every way out. A negative value, from a failed open, is
// held but not closed; copying is barred because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// `name` in the folder open at `parent`: made 0700 when missing; an entry
// that is a link, not a folder, or another user's is refused.
std::expected<int, std::string> open_private_folder(int parent, const char* name) {
  // An existing entry is no failure here; the open that follows decides whether it is a real
  // folder. The returned descriptor belongs to the caller.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return std::unexpected(system_text(errno));
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // close may change errno, so the cause is kept first.
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  if (status.st_uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(std::string("the folder belongs to another user"));
  }
  // A folder left from earlier may be open to others: 0755 & 077 is 055, so it is tightened to
  // 0700.
  if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  return fd;
}

// write may take only part of the bytes, so the loop goes on with the rest; EINTR means nothing
// was written and the call is repeated.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

Result<fs::path> write_temp_pregen_manifest_in(const fs::path& temp_root, std::string_view text) {
  const fs::path folder = temp_root / "veyra-relief-lab" / "pregen-manifests";
  auto folder_failure = [&](const std::string& cause) {
    return fail("Could not create temporary pregen manifest directory " + folder.string() + ": " + cause);
  };
  std::error_code error;
  // The root itself may be missing and is created with ordinary permissions; only the two folders
  // below it are held to the private rules.
  fs::create_directories(temp_root, error);
  if (error) return folder_failure(error.message());
  Descriptor root(::open(temp_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return folder_failure(system_text(errno));
  auto product = open_private_folder(root.get(), "veyra-relief-lab");
  if (!product) return folder_failure(product.error());
  Descriptor product_folder(*product);
  auto manifests = open_private_folder(product_folder.get(), "pregen-manifests");
  if (!manifests) return folder_failure(manifests.error());
  Descriptor manifest_folder(*manifests);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("System clock is before Unix epoch: the clock reads a time before 1970");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  const std::string stem = "pregen-job-" + std::to_string(ms);

  // Tries the plain stem, then "-1" to "-1000". O_EXCL makes the name check and the creation one
  // step, so two callers cannot both get a name. Any error other than EEXIST ends the search at
  // once.
  for (int other = 0; other <= kMaxOtherNames; ++other) {
    const std::string name = other == 0 ? stem + ".json" : stem + "-" + std::to_string(other) + ".json";
    const fs::path path = folder / name;
    Descriptor file(
        ::openat(manifest_folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
      if (errno == EEXIST && other < kMaxOtherNames) continue;
      return fail("Could not write temporary pregen manifest " + path.string() + ": " + system_text(errno));
    }
    if (auto wrote = write_all(file.get(), text); !wrote) {
      return fail("Could not write temporary pregen manifest " + path.string() + ": " + wrote.error());
    }
    return path;
  }
  return fail("Could not write temporary pregen manifest " + (folder / (stem + ".json")).string() + ": " +
              system_text(EEXIST));
}

Result<fs::path> write_temp_pregen_manifest(std::string_view text) {
  std::error_code error;
  const fs::path temp_root = fs::temp_directory_path(error);
  if (error) {
    return fail("Could not create temporary pregen manifest directory " +
                (fs::path("veyra-relief-lab") / "pregen-manifests").string() + ": " + error.message());
  }
  return write_temp_pregen_manifest_in(temp_root, text);
}

}  // namespace vrl::pregen
