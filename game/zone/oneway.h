// One-way platforms: statics and platform mechanisms that bodies pass through
// from one side and stand on from the other. The direction lives in the
// shape's filter category: bit 4 (16) marks the shape one-way and bits 5 and 6
// hold the direction minus one.
#pragma once

#include "physics/kp.h"

// ---- Directions ----------------------------------------------------------------------

// Their names are the description model's (kestu_oneway_name, game/description/roomdesc.h).
// The normal in the shape's frame that bodies are held up from; (0, 0) for none.
kpVec2 kestu_oneway_vector(int direction);

// ---- Marking shapes ------------------------------------------------------------------
// Only category bits and the pre-solve flag carry the direction, so a world
// image keeps it and a restored world needs only kestu_oneway_install.

// For directions 1 to 4: turns on pre-solve events and sets category bit 16
// with the direction minus one in bits 32 and 64; other values do nothing.
void kestu_oneway_mark(kpShapeDef* def, int direction);
// The shape's direction, 0 when it is not one-way.
int kestu_oneway_of(kpShapeId shape);

// ---- Acting on contacts and casts ------------------------------------------------------

// Registers the pre-solve and continuous-collision callbacks with the world
// (no context). Both are pure functions of their arguments and the bodies'
// state, safe on the engine's worker threads. A world that records refuses them.
void kestu_oneway_install(kpWorldId world);
// True when a ray or shape cast passes through the shape: never for a shape
// that is not one-way; otherwise unless the cast moves against the rotated
// normal and hit it past its start (fraction above 0).
bool kestu_oneway_cast_passes(kpShapeId shape, kpVec2 translation, float fraction);
