#pragma once
// Where each entry of a ZIP archive lies, read from its central directory,
// for the one check the ZIP library does not make: that no two entries share
// bytes. Overlapping entries let a small archive inflate one compressed
// stream many times over.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vrl {

// Reads n bytes at offset into out; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, char* out, std::size_t n)>;

// A text naming two entries that overlap, or nothing. An archive whose
// directory cannot be walked here is left to the ZIP library to judge.
std::optional<std::string> find_overlapping_entries(std::uint64_t archive_size, const ReadAt& read_at);

}  // namespace vrl
