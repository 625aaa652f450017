#pragma once
// The system's file and folder dialogs, shown by zenity. A dialog answers a
// chosen path, a cancel, or the dialog program's own complaint; it fails
// only when it cannot be shown at all (no display, or no zenity), with the
// cause as text.
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vrl::shell {

enum class FileDialogForm { open_file, choose_folder };

struct FileDialogFilter {
  std::string name;     // shown, e.g. "Minecraft mod JAR (*.jar)"
  std::string pattern;  // e.g. "*.jar"
};

struct FileDialog {
  FileDialogForm form = FileDialogForm::open_file;
  std::string title;  // the open-file title, or the folder dialog's description
  std::vector<FileDialogFilter> filters;
};

struct DialogChosen {
  std::string path;  // as printed, trimmed
};
struct DialogCancelled {};
struct DialogFailed {
  std::string message;  // the dialog program's standard error, trimmed (may be empty)
};
using FileDialogAnswer = std::variant<DialogChosen, DialogCancelled, DialogFailed>;

inline constexpr std::string_view kDialogProgram = "zenity";

// The dialog program's argument vector, program name first.
std::vector<std::string> file_dialog_arguments(const FileDialog& dialog);

// Waits as long as the dialog is open.
std::expected<FileDialogAnswer, std::string> show_file_dialog(const FileDialog& dialog);

}  // namespace vrl::shell
