/*
 * Turns the net client's statistics, sampled once a frame, into console lines about losing and
 * regaining the server and about the first room. kestu_session_news compares each sample's state
 * with the one kept in kestu_session_watch and speaks only on a change. lost_ns is the shared
 * state: a change to KESTU_NET_RESUMING sets it, and RUNNING or FAILED clears it. Other steps of
 * logging in anew leave it set, so a later line still counts from the first loss.
 * kestu_session_room_news speaks at most once per watch, the first time the session runs.
 */
#include "client/loop/session_console.h"

#include <cstdio>

namespace {

// Whole seconds, rounded down; a clock that has not moved past then gives 0 rather than wrapping.
long long seconds_since(uint64_t then_ns, uint64_t now_ns) {
  return now_ns > then_ns ? static_cast<long long>((now_ns - then_ns) / 1000000000ull) : 0;
}

}  // namespace

bool kestu_session_news(kestu_session_watch* watch, const kestu_netclient_stats* stats, uint64_t now_ns, char* out,
                        size_t size) {
  const uint32_t before = watch->state;
  const uint32_t now = stats->state;
  watch->state = now;
  // Staying in the same state always returns false, so a frame that repeats a state prints
  // nothing.
  if (now == before) return false;
  const bool lost = watch->lost_ns != 0;
  if (now == KESTU_NET_RESUMING) {
    // Only a running session resumes, and being back in the room ended the
    // last loss. The loss began with the server's last word, seconds before.
    const uint64_t heard_ns = stats->heard_ms > 0 ? uint64_t(stats->heard_ms) * 1000000ull : 0;
    // heard_ms is converted to ns and used only if it is set and not later than now_ns. Otherwise
    // the loss starts now, or at 1 if now_ns is 0, because 0 in lost_ns means no loss. Example:
    // heard_ms 5000 and now 12 s gives lost_ns 5e9, so a later RUNNING at 20 s reports 15 s.
    watch->lost_ns = heard_ns != 0 && heard_ns <= now_ns ? heard_ns : now_ns != 0 ? now_ns : 1;
    std::snprintf(out, size, "reconnecting: the server went silent in room %u",
                  static_cast<unsigned>(stats->room_index));
    return true;
  }
  if (!lost) return false;  // a transfer's or the first login's steps say nothing here
  const long long waited = seconds_since(watch->lost_ns, now_ns);
  if (now == KESTU_NET_RUNNING) {
    watch->lost_ns = 0;
    std::snprintf(out, size, "reconnected after %lld s: back in room %u", waited,
                  static_cast<unsigned>(stats->room_index));
    return true;
  }
  // Connecting to logging in during a re-login keeps lost_ns, so the wait keeps counting.
  if (before != KESTU_NET_RESUMING) return false;  // the steps of logging in anew
  if (now == KESTU_NET_FAILED) {
    watch->lost_ns = 0;
    std::snprintf(out, size, "gave up reconnecting after %lld s: the connection failed", waited);
  } else {
    std::snprintf(out, size, "gave up reconnecting after %lld s: %s again", waited,
                  now == KESTU_NET_LOGGING_IN ? "logging in" : "connecting");
  }
  return true;
}

bool kestu_session_room_news(kestu_session_watch* watch, const kestu_netclient_stats* stats, uint32_t asked, char* out,
                             size_t size) {
  if (watch->room_seen || stats->state != KESTU_NET_RUNNING) return false;
  // Marked as seen even when nothing is printed, so a later room change is never reported as a
  // mismatch.
  watch->room_seen = true;
  if (asked == 0 || stats->room_index == 0 || stats->room_index == asked) return false;
  std::snprintf(out, size, "asked for room %u, the server put us in room %u", static_cast<unsigned>(asked),
                static_cast<unsigned>(stats->room_index));
  return true;
}
