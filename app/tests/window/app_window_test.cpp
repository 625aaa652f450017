// The desktop program with its window, as a user with a display meets it:
// started on a virtual X display (Xvfb), it opens the window "main", the
// page in it renders the map (seen in a screenshot of the display, taken
// with ImageMagick's `import`), and closing the window ends the program
// cleanly without it ever printing its address.
// GoogleTest and our headers before Xlib, whose macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include "platform/test_support/hang_guard.h"
#include "platform/test_support/test_support.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vrl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process from an argument vector, its standard output in a pipe.
class Child {
 public:
  Child(std::vector<std::string> args, const std::vector<std::string>& env, const fs::path& stderr_file) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    stdout_fd_ = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, ended as a whole
    posix_spawnattr_setpgroup(&attributes, 0);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()), 0) << argv[0];
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_fd_);
  }

  // What arrived on standard output so far, once a line has come (or the
  // stream has ended, or the guard against a hang has run out).
  const std::string& read_first_line() {
    const auto deadline = vrl::testing::hang_deadline();
    while (stdout_.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{stdout_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t got = read(stdout_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      stdout_.append(buffer, static_cast<std::size_t>(got));
    }
    return stdout_;
  }

  // What standard output holds now, without waiting.
  const std::string& read_stdout_now() {
    for (pollfd p{stdout_fd_, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
      char buffer[512];
      ssize_t got = read(stdout_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      stdout_.append(buffer, static_cast<std::size_t>(got));
    }
    return stdout_;
  }

  // The wait status if the child has ended.
  std::optional<int> exit_now() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_;
  }

  // The wait status once the child has ended; nothing (and a failure naming
  // `what`) when it does not end.
  std::optional<int> wait_exit(const std::string& what) {
    EXPECT_TRUE(vrl::testing::wait_until(what, [&] { return exit_now().has_value(); }));
    return status_;
  }

  void stop() {
    if (exit_now()) return;
    kill(-pid_, SIGTERM);
    if (!vrl::testing::wait_until("the end after SIGTERM", [&] { return exit_now().has_value(); })) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = 0;
    }
  }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string stdout_;
  std::optional<int> status_;
};

bool executable(const char* path) { return access(path, X_OK) == 0; }

// Windows of the program (WebKit's among them) come and go while we look at
// them: a request about one that is gone is no failure of the test, so X
// errors are only counted, instead of Xlib's default of ending the process.
int x_errors_seen = 0;
int count_x_error(Display*, XErrorEvent*) {
  ++x_errors_seen;
  return 0;
}

// The top-level window whose name is `title`, searched among the root's children.
std::optional<Window> find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attributes;
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

struct Rgb {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, 8 bits each
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(y * width + x) * 4]; }
};

std::optional<Rgb> decode_png(const std::string& bytes) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  Rgb image;
  spng_ihdr header{};
  std::size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &header) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(size);
    ok = spng_decode_image(ctx, image.pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(ctx);
  if (!ok) return std::nullopt;
  return image;
}

// What a region of the screenshot shows.
struct RegionLook {
  std::size_t pixels = 0;
  std::size_t distinct_colours = 0;  // at 5 bits per channel
  std::size_t map_background = 0;    // the bare map (#12181d), also the lines of the placeholder grid
  std::size_t dark_ui = 0;           // the page's dark panels (every channel below 0x30)
};

RegionLook look_at(const Rgb& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  RegionLook look;
  std::set<std::uint32_t> colours;
  for (std::uint32_t y = y0; y < std::min(y1, image.height); ++y) {
    for (std::uint32_t x = x0; x < std::min(x1, image.width); ++x) {
      const std::uint8_t* p = image.at(x, y);
      ++look.pixels;
      colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
      if (p[0] == 0x12 && p[1] == 0x18 && p[2] == 0x1d) ++look.map_background;
      if (p[0] < 0x30 && p[1] < 0x30 && p[2] < 0x30) ++look.dark_ui;
    }
  }
  look.distinct_colours = colours.size();
  return look;
}

// A map of shaded terrain: many colours and no gaps of bare map. The
// placeholder grid drawn before rendering can start shows the bare map
// between its squares, one line in sixteen.
bool shows_rendered_map(const RegionLook& map) {
  return map.pixels > 0 && map.distinct_colours >= 150 && map.map_background * 200 < map.pixels;
}

TEST(DesktopWindow, OpensThePageRendersTheMapAndEndsCleanlyWhenClosed) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/import"}) {
    ASSERT_TRUE(executable(tool)) << tool << " is missing: the install step of ./test.sh (scripts/setup.sh) adds it";
  }
  vrl::testing::TempDir home;
  const fs::path artifacts = fs::path(VRL_TEST_ARTIFACT_DIR);
  fs::create_directories(artifacts);

  // The display: Xvfb picks a free display number and writes it to its standard output.
  Child xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1400x960x24", "-nolisten", "tcp"},
             {"PATH=/usr/bin:/bin"}, home.path() / "xvfb.txt");
  const std::string& said = xvfb.read_first_line();
  const std::string number = said.substr(0, said.find('\n'));
  ASSERT_FALSE(number.empty()) << "Xvfb named no display; " << vrl::testing::read_file(home.path() / "xvfb.txt");
  const std::string display_name = ":" + number;
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr) << display_name;
  XSetErrorHandler(count_x_error);

  for (const char* dir : {"config", "data", "cache", "run"}) fs::create_directories(home.path() / dir);
  fs::permissions(home.path() / "run", fs::perms::owner_all);
  const std::vector<std::string> env = {
      "HOME=" + home.path().string(),
      "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
      "XDG_DATA_HOME=" + (home.path() / "data").string(),
      "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
      "PATH=/usr/bin:/bin",
      "LANG=C.UTF-8",
      "DISPLAY=" + display_name,
      "NO_AT_BRIDGE=1",  // no accessibility bus on the virtual display
  };
  Child program({VRL_PROGRAM_PATH, "--port", "0"}, env, home.path() / "program.txt");
  auto program_log = [&] { return vrl::testing::read_file(home.path() / "program.txt"); };

  std::optional<Window> window;
  ASSERT_TRUE(vrl::testing::wait_until("the window \"VEYRA Relief Lab\" (or the program's end)", [&] {
    window = find_window(display, "VEYRA Relief Lab");
    return window || program.exit_now();
  })) << program_log();
  ASSERT_FALSE(program.exit_now()) << "the program ended: " << program_log();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, *window, &attributes));
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 860);
  int left = 0;
  int top = 0;
  Window child = 0;
  XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &left, &top, &child);

  // The map fills the window above the dock (its strip and panel take the bottom 380 pixels).
  const fs::path shot = artifacts / "desktop-window.png";
  RegionLook map;
  RegionLook dock;
  // The screen is looked at again and again until it shows the map.
  bool unreadable = false;
  const auto rendered = vrl::testing::wait_until("a screenshot showing the rendered map", [&] {
    Child screenshot({"/usr/bin/import", "-display", display_name, "-window", "root", shot.string()},
                     {"PATH=/usr/bin:/bin"}, home.path() / "import.txt");
    if (!screenshot.wait_exit("the screenshot")) return unreadable = true;
    auto image = decode_png(vrl::testing::read_file(shot));
    if (!image) return unreadable = true;
    const auto x0 = static_cast<std::uint32_t>(left);
    const auto y0 = static_cast<std::uint32_t>(top);
    map = look_at(*image, x0 + 40, y0 + 40, x0 + 1240, y0 + 460);
    dock = look_at(*image, x0, y0 + 560, x0 + 1280, y0 + 860);
    if (shows_rendered_map(map)) return true;
    std::this_thread::sleep_for(1s);  // a screenshot costs; the next one a moment later
    return false;
  });
  ASSERT_FALSE(unreadable) << "no readable screenshot " << shot << "; "
                           << vrl::testing::read_file(home.path() / "import.txt");
  EXPECT_TRUE(rendered) << "map region: " << map.distinct_colours << " colours, " << map.map_background << " of "
                        << map.pixels << " pixels bare; see " << shot << "; " << program_log();
  // The page's dock below the map: its dark panels with text on them.
  EXPECT_GT(dock.dark_ui * 10, dock.pixels * 7) << "the dock region is not the page's dark panel";
  EXPECT_GE(dock.distinct_colours, 8u);

  request_close(display, *window);
  auto status = program.wait_exit("the program to end after its window closed");
  ASSERT_TRUE(status) << program_log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "; " << program_log();
  // With a window the address is never printed.
  EXPECT_EQ(program.read_stdout_now().find("VRL page:"), std::string::npos);

  XCloseDisplay(display);
  xvfb.stop();
}

}  // namespace
}  // namespace vrl::app
