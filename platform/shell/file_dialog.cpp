#include "platform/shell/file_dialog.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/utf8.h"

namespace vrl::shell {

namespace {

// zenity's Cancel button and closing its window both exit with 1; 5 is its
// --timeout running out.
constexpr int kZenityCancelled = 1;
constexpr int kZenityTimedOut = 5;

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::string program() { return std::string(kDialogProgram); }

std::string signal_name(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation ? "SIG" + std::string(abbreviation) : std::to_string(signal);
}

// C0 controls, DEL, and the C1 controls as UTF-8 (C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> unusable_path_reason(std::string_view path) {
  if (path.find('\n') != std::string_view::npos) return "it spans more than one line";
  if (has_control_character(path)) return "it contains a control character";
  if (!is_valid_utf8(path)) return "it is not valid UTF-8";
  if (!path.starts_with('/')) return "it is not an absolute path";
  return std::nullopt;
}

// zenity prints the chosen path and one line feed; blank output means OK was
// pressed with nothing chosen.
FileDialogAnswer chosen_path(std::string_view printed) {
  if (trim_unicode_white_space(printed).empty()) return DialogCancelled{};
  if (printed.ends_with('\n')) printed.remove_suffix(1);
  if (auto reason = unusable_path_reason(printed)) return DialogUnusablePath{std::move(*reason)};
  return DialogChosen{std::string(printed)};
}

// The one dialog that may be open, and the program's closing.
struct DialogSlot {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  bool closing = false;
  // Readable once the program closes: the open dialog's process group is killed.
  int stop = ::eventfd(0, EFD_CLOEXEC);
  int stop_error = stop < 0 ? errno : 0;
};

DialogSlot& dialog_slot() {
  static DialogSlot slot;
  return slot;
}

// Holds the slot while a dialog runs.
class DialogClaim {
 public:
  explicit DialogClaim(DialogSlot& slot) : slot_(slot) {}
  DialogClaim(const DialogClaim&) = delete;
  DialogClaim& operator=(const DialogClaim&) = delete;
  ~DialogClaim() {
    {
      std::lock_guard lock(slot_.mutex);
      slot_.open = false;
    }
    slot_.released.notify_all();
  }

 private:
  DialogSlot& slot_;
};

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

std::expected<FileDialogAnswer, std::string> read_dialog_outcome(const ChildOutput& ran) {
  if (ran.end_signal) return std::unexpected(program() + " was ended by signal " + signal_name(*ran.end_signal));
  const int status = ran.exit_code.value_or(-1);
  if (status == 0) return chosen_path(ran.out);
  if (status == kZenityCancelled) return DialogCancelled{};
  if (status == kZenityTimedOut) return std::unexpected(program() + " timed out (exit status 5)");
  std::string complaint(trim_unicode_white_space(ran.err));
  if (complaint.empty()) return std::unexpected(program() + " exited with status " + std::to_string(status));
  return DialogFailed{std::move(complaint)};
}

std::expected<FileDialogAnswer, std::string> show_file_dialog(const FileDialog& dialog) {
  // Without a display zenity exits with 1 as if the user had cancelled a
  // dialog that never opened.
  if (!has_display()) return std::unexpected("no display to show it on (DISPLAY and WAYLAND_DISPLAY are unset)");
  DialogSlot& slot = dialog_slot();
  {
    std::lock_guard lock(slot.mutex);
    if (slot.closing) return std::unexpected("the program is closing");
    if (slot.stop < 0) return std::unexpected(std::string(std::strerror(slot.stop_error)));
    // A native program shows one dialog at a time; one caller waits for it.
    if (slot.open) return std::unexpected("another picker dialog is already open (answer or cancel it first)");
    slot.open = true;
  }
  DialogClaim claim(slot);
  auto ran = run_child_process(file_dialog_arguments(dialog), slot.stop);
  if (!ran) return std::unexpected(program() + ": " + ran.error());
  return read_dialog_outcome(*ran);
}

void close_file_dialogs() {
  DialogSlot& slot = dialog_slot();
  std::unique_lock lock(slot.mutex);
  slot.closing = true;
  if (slot.stop >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(slot.stop, &one, sizeof one);
  }
  slot.released.wait(lock, [&] { return !slot.open; });
}

}  // namespace vrl::shell
