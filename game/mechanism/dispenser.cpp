// Dispensers: when to drop a box. The room makes the box and frees the
// oldest one when the dispenser's own boxes have reached its count.
#include "game/mechanism/mechanism.h"

namespace {

constexpr int kMaxWait = 65535;

}  // namespace

bool kestu_mech_dispenser_step(const kestu_mech_desc* desc, kestu_mech_state* state, int signal, int live_count) {
  bool rising = signal && (state->last & 1) == 0;
  state->last = signal ? 1 : 0;
  state->on = signal ? 1 : 0;
  if (state->wait != 0) {
    --state->wait;
    return false;
  }
  // With a trigger: one box per rising edge; without: keep count boxes alive.
  bool dispense = desc->trigger != 0 ? rising : live_count < desc->count;
  if (!dispense) return false;
  state->wait = uint16_t(desc->wait < kMaxWait ? desc->wait : kMaxWait);
  return true;
}
