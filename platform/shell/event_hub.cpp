/*
 * Turns named JSON events into server-sent-event text and queues it for each subscribed reader.
 * The hub holds its streams only weakly, so a reader leaves by dropping its pointer, and the next
 * publish prunes the expired entry. Pushing and closing happen under the hub's mutex, so a
 * stream's `changed` callback runs with that mutex held and must not call back into the hub.
 */
#include "platform/shell/event_hub.h"

#include <algorithm>

#include "platform/json_io.h"

namespace vrl::shell {

std::string format_event_block(std::string_view name, const json::Json& data) {
  std::string block = "event: ";
  block += name;
  block += "\ndata: ";
  block += json::dump_compact(data);  // compact JSON holds no line breaks
  block += "\n\n";
  return block;
}

std::optional<std::string> EventStream::next(std::chrono::milliseconds wait) { return blocks_.pop_for(wait); }

bool EventStream::closed() const { return blocks_.closed(); }

bool EventStream::ready() const { return blocks_.closed() || !blocks_.empty(); }

void EventStream::push(const std::string& block) {
  if (blocks_.push(block) && changed_) changed_();
}

void EventStream::close() {
  blocks_.close();
  if (changed_) changed_();
}

std::shared_ptr<EventStream> EventHub::subscribe(std::string page, std::function<void()> changed) {
  auto stream = std::make_shared<EventStream>(std::move(changed));
  // The closed test and the registration share one lock with close(), so a stream is either
  // registered in time to be closed there or closed here, before the caller receives it.
  std::lock_guard lock(mutex_);
  if (closed_) {
    stream->close();
  } else {
    streams_.push_back({std::move(page), stream});
  }
  return stream;
}

void EventHub::publish(std::string_view name, const json::Json& data) {
  std::string block = format_event_block(name, data);
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const Subscriber& s) { return s.stream.expired(); });
  for (auto& subscriber : streams_) {
    if (auto stream = subscriber.stream.lock()) stream->push(block);
  }
}

bool EventHub::publish_to(std::string_view page, std::string_view name, const json::Json& data) {
  std::string block = format_event_block(name, data);
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const Subscriber& s) { return s.stream.expired(); });
  bool delivered = false;
  for (auto& subscriber : streams_) {
    if (subscriber.page != page) continue;
    // A stream that is closed but still held by its reader does not count as delivered.
    if (auto stream = subscriber.stream.lock(); stream && !stream->closed()) {
      stream->push(block);
      delivered = true;
    }
  }
  return delivered;
}

bool EventHub::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& subscriber : streams_) {
    if (auto stream = subscriber.stream.lock()) stream->close();
  }
  // Drops only weak references; readers keep their streams and can still drain queued blocks.
  streams_.clear();
}

}  // namespace vrl::shell
