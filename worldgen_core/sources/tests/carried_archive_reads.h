#pragma once
// For tests that check the carried vanilla archives are read once per
// process. The counter lives beside the reader (vanilla_resources.cpp).
#include <cstdint>

namespace vrl::wg {

// How many times this process has read a carried version archive.
std::uint64_t carried_version_archive_reads();

}  // namespace vrl::wg
