#pragma once
// This process's resident memory from /proc/self/status, for benchmarks
// that report what their work grew it by.
#include <malloc.h>

#include <fstream>
#include <string>
#include <string_view>

namespace vrl::bench {

// The value of a "Vm...:" line of /proc/self/status in MiB; 0 when absent.
inline double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}

// The resident size now.
inline double rss_mib() { return status_mib("VmRSS:"); }

// Peak resident memory since the last reset_peak_rss (VmHWM).
inline double peak_rss_mib() { return status_mib("VmHWM:"); }

// Starts a new peak at the present resident size, so a benchmark's growth
// is its own and not an earlier one's; memory freed before is handed back
// first, so that reusing it counts as growth.
inline void reset_peak_rss() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace vrl::bench
