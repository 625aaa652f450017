// The file dialog: how zenity's run reads as an answer, and one dialog at a
// time until the program closes them.
#include "platform/shell/file_dialog.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/shell/test_support/fake_zenity.h"
#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

namespace vrl::shell {
namespace {

using namespace std::chrono_literals;

// One line per outcome, to compare in a table.
std::string describe(const std::expected<FileDialogAnswer, std::string>& outcome) {
  if (!outcome) return "cannot: " + outcome.error();
  struct Describe {
    std::string operator()(const DialogChosen& chosen) const { return "chosen: " + chosen.path; }
    std::string operator()(const DialogCancelled&) const { return "cancelled"; }
    std::string operator()(const DialogUnusablePath& unusable) const { return "unusable: " + unusable.reason; }
    std::string operator()(const DialogFailed& failed) const { return "failed: " + failed.message; }
  };
  return std::visit(Describe{}, *outcome);
}

TEST(FileDialog, HowARunReads) {
  const std::string multi_line = "unusable: it spans more than one line";
  const std::string control = "unusable: it contains a control character";
  struct Case {
    ChildOutput ran;
    std::string expected;
  } cases[] = {
      // zenity prints the path and one line feed; only that line feed goes.
      {{0, {}, "/home/u/a b.jar\n", ""}, "chosen: /home/u/a b.jar"},
      {{0, {}, "/srv/\xC3\x9Cn\xC3\xAF/pick \n", "Gtk-Message: mapped without a transient parent\n"},
       "chosen: /srv/\xC3\x9Cn\xC3\xAF/pick "},
      {{0, {}, "/no/line/feed", ""}, "chosen: /no/line/feed"},
      // OK with nothing chosen, Cancel, a closed window.
      {{0, {}, "", ""}, "cancelled"},
      {{0, {}, "  \n", ""}, "cancelled"},
      {{1, {}, "", ""}, "cancelled"},
      {{1, {}, "/a\n", "warn"}, "cancelled"},
      // Output that is no single absolute path in UTF-8.
      {{0, {}, "/a.jar\n/b.jar\n", ""}, multi_line},
      {{0, {}, "/a.jar\n\n", ""}, multi_line},
      {{0, {}, "\n/a.jar\n", ""}, multi_line},
      {{0, {}, "/a.jar\r\n", ""}, control},
      {{0, {}, "/a\tb.jar\n", ""}, control},
      {{0, {}, std::string("/a\0b.jar\n", 9), ""}, control},
      {{0, {}, "/a\x1B[2Jb.jar\n", ""}, control},
      {{0, {}, "/a\x7F.jar\n", ""}, control},
      {{0, {}, "/a\xC2\x85.jar\n", ""}, control},  // NEL, a C1 control
      {{0, {}, "/caf\xE9.jar\n", ""}, "unusable: it is not valid UTF-8"},
      {{0, {}, "/a\xC0\xAF.jar\n", ""}, "unusable: it is not valid UTF-8"},
      {{0, {}, "mods/a.jar\n", ""}, "unusable: it is not an absolute path"},
      {{0, {}, "~/a.jar\n", ""}, "unusable: it is not an absolute path"},
      {{0, {}, " /a.jar\n", ""}, "unusable: it is not an absolute path"},
      // Ends without an answer: each says how.
      {{5, {}, "", ""}, "cannot: zenity timed out (exit status 5)"},
      {{std::nullopt, SIGKILL, "", ""}, "cannot: zenity was ended by signal SIGKILL"},
      {{std::nullopt, SIGSEGV, "/a\n", "Segmentation fault\n"}, "cannot: zenity was ended by signal SIGSEGV"},
      {{255, {}, "", ""}, "cannot: zenity exited with status 255"},
      {{7, {}, "", " \n"}, "cannot: zenity exited with status 7"},
      // Its own complaint, trimmed.
      {{255, {}, "", "\n (zenity:42): Gtk-WARNING **: cannot open display \n"},
       "failed: (zenity:42): Gtk-WARNING **: cannot open display"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(read_dialog_outcome(c.ran)), c.expected) << c.ran.out;
  }
}

// A second dialog is refused at once while one is open; closing kills the
// open one (its process is gone when the call returns) and refuses later ones.
// Runs last in this program: the closing cannot be undone.
TEST(FileDialog, OneAtATimeUntilClosed) {
  vrl::testing::TempDir home;
  vrl::testing::FakeZenity zenity(home.path() / "fake-bin");
  vrl::testing::ScopedEnv path("PATH", zenity.folder().string() + ":/usr/bin:/bin");
  vrl::testing::ScopedEnv dir("FAKE_ZENITY_DIR", zenity.folder().string());
  vrl::testing::ScopedEnv display("DISPLAY", ":77");
  zenity.never_answer();
  const FileDialog dialog{FileDialogForm::open_file, "Select a file", {}};

  std::atomic<bool> returned = false;
  std::expected<FileDialogAnswer, std::string> first;
  std::thread opener([&] {
    first = show_file_dialog(dialog);
    returned = true;
  });
  EXPECT_TRUE(vrl::testing::wait_until("the dialog to open (or the call to return)",
                                       [&] { return !zenity.waiting().empty() || returned; }));
  ASSERT_EQ(zenity.waiting().size(), 1u) << describe(first);
  const pid_t open_dialog = zenity.waiting().front();

  EXPECT_EQ(describe(show_file_dialog(dialog)),
            "cannot: another picker dialog is already open (answer or cancel it first)");
  EXPECT_EQ(zenity.waiting().size(), 1u);

  close_file_dialogs();
  EXPECT_EQ(::kill(open_dialog, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  opener.join();
  EXPECT_EQ(describe(first), "cannot: zenity was ended by signal SIGKILL");
  EXPECT_EQ(describe(show_file_dialog(dialog)), "cannot: the program is closing");
}

}  // namespace
}  // namespace vrl::shell
