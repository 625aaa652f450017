#pragma once
// The system's file and folder dialogs, shown by zenity, one at a time. A
// dialog answers a chosen path, a cancel, a path it printed that cannot be
// used, or the dialog program's own complaint; otherwise it fails with the
// cause as text: it cannot be shown (no display, no zenity, another dialog
// open, the program closing) or it ended without an answer (a signal, its
// time-out, a status without a complaint).
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/shell/child_process.h"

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
  // As printed without its line feed: one absolute path in UTF-8 without
  // control characters.
  std::string path;
};
struct DialogCancelled {};
struct DialogUnusablePath {
  std::string reason;  // e.g. "it is not an absolute path"
};
struct DialogFailed {
  std::string message;  // the dialog program's standard error, trimmed, never empty
};
using FileDialogAnswer = std::variant<DialogChosen, DialogCancelled, DialogUnusablePath, DialogFailed>;

inline constexpr std::string_view kDialogProgram = "zenity";

// The dialog program's argument vector, program name first.
std::vector<std::string> file_dialog_arguments(const FileDialog& dialog);

// What a finished run of the dialog program answered, or why it gave no answer.
std::expected<FileDialogAnswer, std::string> read_dialog_outcome(const ChildOutput& ran);

// Waits as long as the dialog is open. While one is open another is refused
// at once, so no caller waits behind someone else's dialog.
std::expected<FileDialogAnswer, std::string> show_file_dialog(const FileDialog& dialog);

// For the program's exit: kills the open dialog, waits until it has gone,
// and refuses every later one.
void close_file_dialogs();

}  // namespace vrl::shell
