// Client-side prediction: the own character, and what it touches, shown where
// the inputs already sent will put it. The part of the room around the own
// character is copied into a small physics world of its own, the inputs the
// room has not stepped yet are replayed on it, and the poses it yields are
// interpolated within the tick and smoothed by correction offsets that fade
// out. It never changes the room and never changes what is sent.
//
// Used from the client's one thread; its world has one worker. A frame's
// update allocates nothing outside the physics world.
#pragma once

#include <cstdint>

#include "game/foundation/record.h"

struct kestu_room;
struct kestu_predict;

// Bounds of what is copied and replayed.
inline constexpr int KESTU_PREDICT_BODIES = 160;
inline constexpr int KESTU_PREDICT_ROPES = 16;
inline constexpr int KESTU_PREDICT_MECHANISMS = 64;
inline constexpr int KESTU_PREDICT_NEARBY = 256;
inline constexpr int KESTU_PREDICT_INPUTS = 24;
// A rebase slower than this counts as slow.
inline constexpr float KESTU_PREDICT_SLOW_US = 8000.0f;

// One predicted body's pose; the flags are the own character's.
struct kestu_predict_pose {
  uint32_t id;  // entity id
  float x, y;
  float cosine, sine;
  int8_t facing;
  uint8_t grounded;
  uint8_t holding;  // 1 on a rope, else the clinging flag
};

struct kestu_predict_stats {
  int32_t pending;  // ticks replayed
  int32_t bodies;
  uint64_t rebases;
  uint64_t appends;
  uint64_t snaps;  // corrections dropped for being too long
  uint64_t slow;   // rebases above 8,000 us
  float last_rebase_us;
  float longest_rebase_us;
  float average_rebase_us;
  float average_build_us;
  float average_replay_us;
  float average_append_us;
  float correction;      // of the own character now, metres
  float max_correction;  // the largest seen, metres
};

// ---- Life ----
// Null only when the state cannot be allocated.
kestu_predict* kestu_predict_create(float radius, float snap_distance, float decay);
// Null is ignored.
void kestu_predict_destroy(kestu_predict* state);
// Forgets the world and everything copied; the player id and the counters stay.
void kestu_predict_reset(kestu_predict* state);

// ---- Each frame ----
// Brings the prediction up to the room and the pending inputs (sent, not yet
// stepped by the room, oldest first; only the newest 24 are used). Without a
// room or without the own player's entity in it the prediction empties.
void kestu_predict_update(kestu_predict* p, const kestu_room* room, uint32_t player, const kestu_input* inputs,
                          int count, uint64_t now_us);
// The poses to draw now: the own character first, then every awake body that
// is not another player. Returns the number written (at most capacity).
int kestu_predict_poses(const kestu_predict* p, uint64_t now_us, kestu_predict_pose* poses, int capacity);
void kestu_predict_stats_get(kestu_predict_stats* out, const kestu_predict* state);

// The change hash of a room tick and the inputs replayed on it.
uint64_t kestu_predict_change_hash(uint64_t tick, const kestu_input* inputs, int count);
