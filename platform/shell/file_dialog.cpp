#include "platform/shell/file_dialog.h"

#include <cstdlib>

#include "platform/shell/child_process.h"
#include "platform/utf8.h"

namespace vrl::shell {

namespace {

// zenity's Cancel button and closing its window both exit with 1.
constexpr int kZenityCancelled = 1;

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

}  // namespace

std::vector<std::string> file_dialog_arguments(const FileDialog& dialog) {
  std::vector<std::string> args = {std::string(kDialogProgram), "--file-selection"};
  switch (dialog.form) {
    case FileDialogForm::open_file:
      break;
    case FileDialogForm::choose_folder:
      args.push_back("--directory");
      break;
  }
  args.push_back("--title=" + dialog.title);
  for (const auto& filter : dialog.filters) args.push_back("--file-filter=" + filter.name + " | " + filter.pattern);
  return args;
}

std::expected<FileDialogAnswer, std::string> show_file_dialog(const FileDialog& dialog) {
  // Without a display zenity exits with 1 as if the user had cancelled a
  // dialog that never opened.
  if (!has_display()) return std::unexpected("no display to show it on (DISPLAY and WAYLAND_DISPLAY are unset)");
  auto ran = run_child_process(file_dialog_arguments(dialog));
  if (!ran) return std::unexpected(std::string(kDialogProgram) + ": " + ran.error());
  if (ran->exit_code == 0) {
    std::string path = trimmed(ran->out);
    if (path.empty()) return DialogCancelled{};
    return DialogChosen{std::move(path)};
  }
  if (ran->exit_code == kZenityCancelled) return DialogCancelled{};
  return DialogFailed{trimmed(ran->err)};
}

}  // namespace vrl::shell
