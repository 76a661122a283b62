// Logic relays: a signal from the signals of up to eight inputs, by op.
#include "game/mechanism/mechanism.h"
#include "game/mechanism/mechanism_internal.h"

namespace {

constexpr int kMaxWait = 65535;
constexpr int kMaxCount = 255;

// While on, a sequence or counter holds for W ticks (for ever with W <= 0),
// then starts counting again from 0.
void HoldOrReset(kestu_mech_state* state, int w) {
  if (w <= 0) return;
  if (state->wait != 0) {
    --state->wait;
  } else {
    state->on = 0;
    state->target = 0;
  }
}

}  // namespace

void kestu_mech_relay_step(const kestu_mech_desc* desc, kestu_mech_state* state, const uint8_t* input_signals) {
  int n = mechanism::InputCount(*desc);
  unsigned bits = 0;
  for (int i = 0; i < n; ++i) {
    if (input_signals[i]) bits |= 1u << i;
  }
  unsigned rising = bits & ~unsigned(state->last);
  state->last = uint8_t(bits);
  int w = desc->wait < kMaxWait ? desc->wait : kMaxWait;
  switch (desc->op) {
    case KESTU_RELAY_AND:
      state->on = bits == (1u << n) - 1 ? 1 : 0;
      break;
    case KESTU_RELAY_OR:
      state->on = bits != 0 ? 1 : 0;
      break;
    case KESTU_RELAY_NOT:
      state->on = bits == 0 ? 1 : 0;
      break;
    case KESTU_RELAY_TOGGLE:
      if (rising) state->on = state->on ? 0 : 1;
      break;
    case KESTU_RELAY_TIMER:
      if (rising) state->wait = uint16_t(w);
      if (state->wait != 0) {
        --state->wait;
        state->on = 1;
      } else {
        state->on = 0;
      }
      break;
    case KESTU_RELAY_HOLD:
      if (bits) {
        state->on = 1;
        state->wait = uint16_t(w);
      } else if (state->wait != 0) {
        --state->wait;
      } else {
        state->on = 0;
      }
      break;
    case KESTU_RELAY_SEQUENCE:
      if (state->on) {
        HoldOrReset(state, w);
        break;
      }
      // Inputs rising together are taken in input order. The next input in
      // line advances the count, any later one starts over, earlier ones are
      // ignored.
      for (int i = 0; i < n; ++i) {
        if ((rising & (1u << i)) == 0) continue;
        if (i == state->target) {
          ++state->target;
        } else if (i > state->target) {
          state->target = 0;
        }
      }
      if (state->target >= n) {
        state->on = 1;
        state->wait = uint16_t(w);
      }
      break;
    case KESTU_RELAY_COUNTER:
      if (state->on) {
        HoldOrReset(state, w);
        break;
      }
      for (int i = 0; i < n; ++i) {
        if ((rising & (1u << i)) != 0 && state->target < kMaxCount) ++state->target;
      }
      if (state->target >= desc->count) {
        state->on = 1;
        state->wait = uint16_t(w);
      }
      break;
    default:
      break;
  }
}
