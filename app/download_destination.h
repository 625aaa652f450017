#pragma once
// Where a file the page hands to the window's web view for download is
// saved: the user's Downloads folder, under the suggested name made safe and
// free (name, else stem-2.ext, stem-3.ext, ...). The web view writes without
// overwriting, so a file that appears meanwhile makes the download fail
// rather than be replaced.
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace vrl::app {

// Creates the folder when missing; "create Downloads directory: " + cause.
Result<std::filesystem::path> free_download_path(const std::filesystem::path& downloads, std::string_view suggested);

}  // namespace vrl::app
