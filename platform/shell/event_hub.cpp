#include "platform/shell/event_hub.h"

#include <algorithm>

namespace vrl::shell {

namespace {
// A page that stops reading must not make the program hold events forever.
constexpr std::size_t kMaxQueuedBlocks = 4096;
}  // namespace

std::string format_event_block(std::string_view name, const json::Json& data) {
  std::string block = "event: ";
  block += name;
  block += "\ndata: ";
  block += json::dump_compact(data);  // compact JSON holds no line breaks
  block += "\n\n";
  return block;
}

std::optional<std::string> EventStream::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !blocks_.empty(); });
  if (closed_ || blocks_.empty()) return std::nullopt;
  std::string block = std::move(blocks_.front());
  blocks_.pop_front();
  return block;
}

bool EventStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventStream::push(const std::string& block) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (blocks_.size() >= kMaxQueuedBlocks) blocks_.pop_front();
    blocks_.push_back(block);
  }
  ready_.notify_one();
}

void EventStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::shared_ptr<EventStream> EventHub::subscribe() {
  auto stream = std::make_shared<EventStream>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    stream->close();
  } else {
    streams_.push_back(stream);
  }
  return stream;
}

void EventHub::publish(std::string_view name, const json::Json& data) {
  std::string block = format_event_block(name, data);
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
  for (auto& weak : streams_) {
    if (auto stream = weak.lock()) stream->push(block);
  }
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& weak : streams_) {
    if (auto stream = weak.lock()) stream->close();
  }
  streams_.clear();
}

}  // namespace vrl::shell
