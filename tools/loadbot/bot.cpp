// What every bot client does, thin or simulating: the room it joins, the
// input it sends and when it wanders to another room. Inputs depend only on
// the client's seed and the scenario.
#include "game/foundation/determinism.h"
#include "game/foundation/record.h"
#include "tools/loadbot/loadbot.h"

namespace loadbot {

uint32_t choose_room(const Scenario& s, const Directory& directory, uint64_t index, uint64_t* rng) {
  if (s.rooms_mode == kList && s.room_id_count > 0) return s.room_ids[index % uint64_t(s.room_id_count)];
  if (directory.count <= 0) return 0;
  if (s.rooms_mode == kRandom) return directory.entries[kestu_rng_u32(rng) % uint32_t(directory.count)].room_id;
  return directory.entries[index % uint64_t(directory.count)].room_id;
}

void bot_init(const Scenario& s, BotState* state, uint64_t seed, int64_t now) {
  *state = BotState{};
  kestu_rng_seed(&state->rng, seed);
  if (s.idle_fraction > 0) {
    // The uniform draw covers only [0, 0.5], so half the fraction gives the share asked for.
    float draw = kestu_rng_uniform(&state->rng, 0, 1);
    state->idle = s.idle_fraction >= 1 || draw < s.idle_fraction / 2;
  }
  state->not_playing_since = now;
}

void bot_step(const Scenario& s, BotState* state, int64_t now, uint8_t* buttons, int8_t* stick) {
  state->last_step = now;
  *buttons = 0;
  *stick = 0;
  if (state->idle) return;
  int32_t before = state->hold--;
  if (before <= 0) {
    state->stick = int8_t(int32_t(kestu_rng_u32(&state->rng) % 255) - 127);
    // 64-bit: scenario bounds may span the whole 32-bit range.
    int64_t span = int64_t(s.hold_max) - int64_t(s.hold_min) + 1;
    state->hold = int32_t(int64_t(s.hold_min) + int64_t(kestu_rng_u32(&state->rng) % uint64_t(span)));
  }
  if (s.jump_permille != 0 && int64_t(kestu_rng_u32(&state->rng) % 1000) < s.jump_permille)
    *buttons |= KESTU_BUTTON_JUMP;
  if (s.spawn_permille != 0 && int64_t(kestu_rng_u32(&state->rng) % 1000) < s.spawn_permille)
    *buttons |= KESTU_BUTTON_SPAWN;
  *stick = state->stick;
}

uint32_t wander(const Scenario& s, const Directory& directory, BotState* state, uint32_t current_room, int64_t now) {
  if (s.wander_max <= 0) return 0;
  auto schedule = [&]() {
    int64_t span = int64_t(s.wander_max) - int64_t(s.wander_min) + 1;
    int64_t seconds = int64_t(s.wander_min) + int64_t(kestu_rng_u32(&state->rng) % uint64_t(span));
    state->next_wander = now + seconds * 1000;
  };
  if (state->next_wander == 0) {
    schedule();
    return 0;
  }
  if (now < state->next_wander) return 0;
  bool list = s.rooms_mode == kList;
  int count = list ? s.room_id_count : directory.count;
  uint32_t chosen = 0;
  if (count > 1) {
    for (int i = 0; i < 8; ++i) {
      uint32_t k = kestu_rng_u32(&state->rng) % uint32_t(count);
      uint32_t candidate = list ? s.room_ids[k] : directory.entries[k].room_id;
      if (candidate != current_room) {
        chosen = candidate;
        break;
      }
    }
  }
  schedule();
  return chosen;
}

}  // namespace loadbot
