/*
 * Describes the native file dialogs behind the page's pick requests and turns each answer into a
 * path, nothing or a message. The pickers differ in the dialog they describe and the label used in
 * error text; run_native_picker shows the dialog and translates the outcome for all of them. A
 * pregen pick first looks its kind up in a fixed table, so an unknown kind ends before any dialog
 * is opened.
 */
#include "profiles/desktop/native_pickers.h"

#include <array>
#include <variant>
#include <vector>

namespace vrl::profiles {

namespace {

using shell::FileDialog;
using shell::FileDialogForm;

FileDialog folder_dialog(std::string description) {
  return {FileDialogForm::choose_folder, std::move(description), {}};
}

// The kind and title are views and own no text, so a row must be built from string literals or
// other storage that lives as long as the table.
struct PregenPicker {
  std::string_view kind;
  FileDialogForm form;
  std::string_view title;
  std::vector<shell::FileDialogFilter> filters;
};

// The Java runtime here is "java", not "java.exe", and executables carry no
// extension to filter by.
const std::array<PregenPicker, 5>& pregen_pickers() {
  // Built on the first call and kept until the program ends. A further row needs a higher count
  // both here and in the return type.
  static const std::array<PregenPicker, 5> table = {{
      {"server-jar", FileDialogForm::open_file, "Select the server JAR", {{"Server JAR (*.jar)", "*.jar"}}},
      {"server-folder",
       FileDialogForm::choose_folder,
       "Select your Minecraft server folder (it contains the server JAR and the world folder)",
       {}},
      {"world-folder", FileDialogForm::choose_folder, "Select the world folder (it contains level.dat)", {}},
      {"instance-folder",
       FileDialogForm::choose_folder,
       "Select your Minecraft instance folder (the one with mods and saves)",
       {}},
      {"java-executable",
       FileDialogForm::open_file,
       "Select the Java executable (java)",
       {{"Java executable (java)", "java"}, {"All files (*)", "*"}}},
  }};
  return table;
}

}  // namespace

Result<PickedPath> run_native_picker(const FileDialog& dialog, std::string_view label) {
  auto answer = shell::show_file_dialog(dialog);
  if (!answer) return fail("Could not open native " + std::string(label) + " picker: " + answer.error());
  // One overload for each kind of answer. std::visit does not compile if an alternative is left
  // without one.
  struct Reply {
    std::string_view label;
    Result<PickedPath> operator()(shell::DialogChosen& chosen) const { return PickedPath(std::move(chosen.path)); }
    // Cancelling is a success with an empty path, so callers have to check for a path as well as
    // for an error.
    Result<PickedPath> operator()(shell::DialogCancelled&) const { return PickedPath(); }
    Result<PickedPath> operator()(shell::DialogUnusablePath& unusable) const {
      return fail("Native " + std::string(label) + " picker answered an unusable path: " + unusable.reason);
    }
    Result<PickedPath> operator()(shell::DialogFailed& failed) const { return fail(std::move(failed.message)); }
  };
  return std::visit(Reply{label}, *answer);
}

Result<PickedPath> pick_instance_folder() {
  return run_native_picker(folder_dialog("Select a Minecraft instance or mods folder"), "folder");
}

Result<PickedPath> pick_mod_jar() {
  return run_native_picker(
      {FileDialogForm::open_file, "Select a Minecraft mod JAR", {{"Minecraft mod JAR (*.jar)", "*.jar"}}}, "JAR");
}

Result<PickedPath> pick_datapack_zip() {
  return run_native_picker(
      {FileDialogForm::open_file, "Select a Minecraft datapack ZIP", {{"Minecraft datapack ZIP (*.zip)", "*.zip"}}},
      "datapack");
}

std::optional<FileDialog> pregen_picker_dialog(std::string_view kind) {
  for (const PregenPicker& picker : pregen_pickers()) {
    if (picker.kind != kind) continue;
    // The row is copied, so the caller can change its dialog without touching the shared table.
    return FileDialog{picker.form, std::string(picker.title), picker.filters};
  }
  return std::nullopt;
}

Result<PickedPath> pick_pregen_path(std::string_view kind) {
  auto dialog = pregen_picker_dialog(kind);
  if (!dialog) return fail("Unsupported pregen picker kind: " + std::string(kind));
  return run_native_picker(*dialog, "pregen path");
}

}  // namespace vrl::profiles
