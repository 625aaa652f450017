#include "pregen/documents/path_lock.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace vrl::pregen {

std::unique_lock<std::mutex> lock_path(const std::filesystem::path& path) {
  // One mutex per path for the program's life: the documents of one user
  // are few, so the table stays small.
  static std::mutex table_mutex;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> table;
  std::mutex* mutex = nullptr;
  {
    std::lock_guard guard(table_mutex);
    auto& slot = table[path.lexically_normal().native()];
    if (!slot) slot = std::make_unique<std::mutex>();
    mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*mutex);
}

}  // namespace vrl::pregen
