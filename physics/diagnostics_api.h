// Two diagnostics of a world, neither of which changes the simulation:
// drawing it through the callbacks of a kpDebugDraw, and writing the bytes
// held by each of its arrays to a report file.
#pragma once

#include "physics/id.h"
#include "physics/types.h"

// Draws the shapes overlapping draw->drawingBounds and, as the flags ask,
// their bounds, the bodies' names and masses, joints, contact points and
// forces, and island bounds. Each body, joint, contact and island is drawn
// once per call. Does nothing while the world steps.
void kpWorld_Draw(kpWorldId worldId, kpDebugDraw* draw);
// Writes "physics_memory.txt" in the current directory, byte counts taken
// from array capacities; does nothing when the file cannot be written.
void kpWorld_DumpMemoryStats(kpWorldId worldId);
