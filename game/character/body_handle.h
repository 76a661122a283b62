// Internal to game/character: comparing body handles.
#pragma once

#include "physics/kp.h"

inline bool kestu_same_body(kpBodyId a, kpBodyId b) {
  return a.index1 == b.index1 && a.world0 == b.world0 && a.generation == b.generation;
}
