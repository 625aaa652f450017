#pragma once
// Typed readers of option values shared by the console commands, and the
// number grammars under them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "diagnostics/cli_options.h"

namespace vrl::diagnostics {

// Decimal floating-point text: optional sign, digits with optional fraction
// and exponent (".5" and "5." included), or inf, infinity, nan in any letter
// case. No surrounding spaces.
std::optional<double> parse_number_text(std::string_view text);
// Optional sign and decimal digits within the signed 32-bit range.
std::optional<std::int32_t> parse_integer_text(std::string_view text);
// Optional "+" and decimal digits within the unsigned 64-bit range.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text);

// "missing required option {name}", "{name} must be a number",
// "{name} must be finite".
CliResult<double> require_number_option(const CliOptions& options, std::string_view name);
// "missing required option {name}", "{name} must be an integer".
CliResult<std::int32_t> require_integer_option(const CliOptions& options, std::string_view name);
// Nothing when absent (the stack's own sea level then holds); "--sea-level
// must be a number" (an empty value too); inf and nan pass.
CliResult<std::optional<double>> sea_level_option(const CliOptions& options);

// The most threads a command samples with.
inline constexpr std::int32_t kMaxCommandThreads = 256;
// How many threads sample: `all` (the usable ones) when absent; "--threads
// must be an integer 1..256" (an empty value too).
CliResult<std::size_t> threads_option(const CliOptions& options, std::size_t all);

}  // namespace vrl::diagnostics
