#pragma once
// The program's main loop: the window's event loop, or, without a window, a
// wait until the program is asked to end.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vrl::app {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Returns when `quit` was called (or the window closed).
  virtual void run() = 0;
  // Safe from any thread, any number of times.
  virtual void quit() = 0;
};

class HeadlessLoop : public EventLoop {
 public:
  void run() override;
  void quit() override;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool quit_ = false;
};

// A native window with a web view, on the thread that created it.
class WindowLoop : public EventLoop {
 public:
  virtual void show_page(const std::string& address) = 0;
};

}  // namespace vrl::app
