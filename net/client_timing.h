// The clocks of a game client's input stream toward the server, in ms, shared
// by the net client and the load bot's thin client, which must send as a real
// client does on the wire. Each is a "more than" bound: it acts once more than
// this much has passed since the last time.
#pragma once

#include <cstdint>

// An unchanged input goes out again when the last INPUTS is older than this:
// four a second keep the server hearing a held input, so a lost INPUTS is made
// good within a quarter second.
inline constexpr int64_t KESTU_INPUT_REPEAT_MS = 249;
// The input lead rises at most once in this long: PONG, which reports late
// inputs, answers a PING every 500 ms, so each rise waits for the report that
// shows whether the last one was enough.
inline constexpr int64_t KESTU_LEAD_RAISE_MS = 500;
// The input lead falls only after this long without a late input and without
// a change: a lead too short costs inputs the server drops, one too long only
// delay, so it falls slowly.
inline constexpr int64_t KESTU_LEAD_QUIET_MS = 5000;
