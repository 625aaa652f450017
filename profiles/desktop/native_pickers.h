#pragma once
// The four pickers through which the page asks the user for a file or
// folder: each answers the chosen path, nothing when the dialog was
// cancelled, or a message. No text from the page reaches a dialog: the
// pregen picker only looks its kind up in a fixed table.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/shell/file_dialog.h"

namespace vrl::profiles {

using PickedPath = std::optional<std::string>;

// "Could not open native {label} picker: {cause}" when the dialog cannot be
// shown or ends without an answer; "Native {label} picker answered an
// unusable path: {reason}" for a path that cannot be one; the dialog
// program's trimmed complaint when it fails with one.
Result<PickedPath> run_native_picker(const shell::FileDialog& dialog, std::string_view label);

Result<PickedPath> pick_instance_folder();
Result<PickedPath> pick_mod_jar();
Result<PickedPath> pick_datapack_zip();
// "Unsupported pregen picker kind: {kind}" for a kind outside the table
// (letter case counts); nothing is started then.
Result<PickedPath> pick_pregen_path(std::string_view kind);

// The dialog of a pregen picker kind, if the kind is known.
std::optional<shell::FileDialog> pregen_picker_dialog(std::string_view kind);

}  // namespace vrl::profiles
