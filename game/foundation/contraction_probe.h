// Internal to the game core; not part of game/kestu_game.h.
// The contraction probe's body, shared by the library and by a test object
// that is compiled to contract on purpose: each including file gets its own
// copy, built with that file's flags.
#pragma once

namespace {

// 4097 * 4097 = 16785409 rounds to 16785408 in single precision, so a separate
// multiply and add gives 0; a fused one keeps the exact product and gives 1.
// The operands come through volatile memory so that the sum is computed by
// the build's own instructions at run time, never folded ahead of time.
inline bool ContractionProbe() {
  volatile float a = 4097.0f;
  volatile float b = 4097.0f;
  volatile float c = -16785408.0f;
  float x = a;
  float y = b;
  float z = c;
  float r = x * y + z;
  return !(r == 0.0f);  // a NaN counts as contracted too
}

}  // namespace
