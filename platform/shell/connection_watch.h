#pragma once
// What the HTTP library (libmicrohttpd) does not bound on the bridge's
// connections, kept beside it on its loop thread: the whole time a head may
// take however steadily it trickles, a body's time by its length, how many
// connections may wait for a head, and which connection gives way when all
// the places are taken. Past any of these a connection is shut down, for the
// library to close.
//
// The watch keeps what it needs in its own records. It reads the library's
// connection objects only within the library's callbacks, and only those
// the library still holds: between the turns of its loop, a connection the
// library has closed (an idle one, say) but not yet reported closed has
// already let go of its head's memory.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "platform/shell/request_guard.h"

struct MHD_Connection;

namespace vrl::shell {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `places`: the connections served at once. The library is to hold one
  // more, so that it always takes a newcomer, which then makes room.
  ConnectionWatch(const RequestLimits& limits, std::size_t places) : limits_(limits), places_(places) {}

  // A new connection waits for its first head. When too many wait, the one
  // that has waited longest is dropped. When the places are all taken
  // besides, the connections whose peers have taken nothing of what was sent
  // to them for longest are reset (an eighth of the places at most), so
  // clients that ask and never read hold no place against the page. A
  // connection with nothing left for its peer (it waits for a head, a body
  // or the bridge's answer) is never chosen, nor one whose last request
  // carried the launch's token: a crowd that reads steadily always looks
  // fresher than the page reading a large answer slowly, and the library
  // hands the last of an answer to the socket (and waits for the
  // connection's next head) while the socket still holds it unsent.
  void started(MHD_Connection* connection, int fd);
  void closed(MHD_Connection* connection) { watches_.erase(connection); }

  // A kept-alive connection waits for its next head. What its last request
  // carried stays marked: its answer may not have left the socket yet.
  void waiting_for_head(MHD_Connection* connection);
  // A request's head is in: the bridge refuses it, answers it or reads its
  // body. The mark of the connection's previous request goes.
  void request_began(MHD_Connection* connection);
  // The head is in; a body of `length` bytes (at most) follows.
  void reading_body(MHD_Connection* connection, std::uint64_t length);
  // Answering or streaming: only the library's idle limit applies.
  void busy(MHD_Connection* connection);
  // The current request carried the launch's token (a command or the event
  // stream): its connection does not make room until its next request begins.
  void carries_token(MHD_Connection* connection);
  // Drops every connection that waits for a head (the bridge is stopping).
  void drop_waiting();

  // After each turn of the library's loop: heads and bodies past their time
  // are dropped. Reads nothing of the library's.
  void enforce();
  // A head in whole whose Content-Length the library cannot read is answered
  // here, once (400, or 413 for a number past 2^64 - 1), and its connection
  // shut down. Called from the library's log alone, while it reads that
  // head: libmicrohttpd 0.9.75 refuses it with its own page, the reply's
  // head written twice, and calls nothing of ours between but its log.
  void refuse_unreadable_lengths();
  // When enforce() has something to do next, if ever.
  std::optional<Clock::time_point> next_deadline() const;

 private:
  enum class Phase {
    head,     // waiting for a request head, until `deadline`
    body,     // reading a body, until `deadline`
    busy,     // answering (the bridge or the library), or streaming events
    closing,  // shut down, for the library to close
  };
  struct Watch {
    int fd = -1;
    Phase phase = Phase::head;
    Clock::time_point since;
    Clock::time_point deadline;
    bool token = false;  // the current or last request carried the launch's token
  };

  void enter(MHD_Connection* connection, Phase phase, Clock::duration allowed);
  void make_room();
  static void close_soon(Watch& watch);

  RequestLimits limits_;
  std::size_t places_;
  std::unordered_map<MHD_Connection*, Watch> watches_;
};

}  // namespace vrl::shell
