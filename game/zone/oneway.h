// One-way platforms: statics and platform mechanisms that bodies pass through
// from one side and stand on from the other. The direction lives in the
// shape's filter category: bit 4 (16) marks the shape one-way and bits 5 and 6
// hold the direction minus one.
#pragma once

#include "physics/kp.h"

// ---- Directions ----------------------------------------------------------------------

// "up", "right", "down", "left" for 1 to 4; the empty text for 0 and above 4.
const char* kestu_oneway_name(int direction);
// 1 to 4 for the exact names above, else 0 (null included).
int kestu_oneway_from_name(const char* text);
// The normal in the shape's frame that bodies are held up from; (0, 0) for none.
kpVec2 kestu_oneway_vector(int direction);
