// What the client's console says while a session plays: the server lost, the
// client back in a room, the client giving up. The window shows the same wait
// under "reconnecting..."; the console gets one line per event, not per
// frame, so that a log read later tells when the server went and came back.
// Lines of a failure ("connection failed: ...") are the frame loop's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/netclient.h"

// What the console has seen of one session; a new session starts afresh.
struct kestu_session_watch {
  uint32_t state = KESTU_NET_CONNECTING;  // as the last look saw it
  uint64_t lost_ns = 0;                   // when the server was last heard before a loss; 0 while none goes on
  bool room_seen = false;                 // the session's first room has been looked at
};

// Looks at the session's state once a frame. True with one line in out
// (without a line end) when it tells something new:
//   "reconnecting: the server went silent in room R"      the net client resumes
//   "reconnected after N s: back in room R"               in a room again, resumed or logged in anew
//   "gave up reconnecting after N s: logging in again"    it starts over ("connecting again" without a login)
//   "gave up reconnecting after N s: the connection failed"  it fails while reconnecting
// N counts whole seconds from the server's last word before the loss (the
// statistics' heard_ms, on the clock of now_ns in ms; else from the
// reconnecting line); R is the room's number of the statistics.
bool kestu_session_news(kestu_session_watch* watch, const kestu_netclient_stats* stats, uint64_t now_ns, char* out,
                        size_t size);

// Once a session, when it first plays in a room: true with one line in out
// when the server put it in another room than the one asked for (asked 0
// leaves the room to the server): "asked for room A, the server put us in
// room R". A server replaces a room it does not have without a word.
bool kestu_session_room_news(kestu_session_watch* watch, const kestu_netclient_stats* stats, uint32_t asked, char* out,
                             size_t size);
