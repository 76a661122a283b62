// World snapshot images and world state hashes.
//
// An image ("BNS2", version 13) is the complete state of one world as a flat
// byte string; a world rebuilt from it steps on to the same state hashes as
// the world that wrote it. Images arrive from the network, so the readers
// check every count, index and link against the image itself and refuse a
// damaged image without touching any world.
#pragma once

#include <cstdint>

#include "physics/id.h"

// ---- Images ----------------------------------------------------------------------------

// Writes the world's image into `buffer` when it fits in `capacity` bytes and
// returns the image size either way; with a null buffer only measures. 0 while
// the world steps. The world is looked up by its slot alone.
[[nodiscard]] int kpWorld_GetSnapshot(kpWorldId worldId, void* buffer, int capacity);
// A new world holding the image's state, on the built-in task system with
// `workerCount` workers; the null id when the image is refused.
[[nodiscard]] kpWorldId kpCreateWorldFromSnapshot(const void* data, int size, int workerCount);
// Replaces the world's contents with the image's. On refusal (false) the world
// is untouched. Callbacks, user data, task system and handles survive; the user
// data of bodies, shapes and joints becomes null.
[[nodiscard]] bool kpWorld_RestoreFromSnapshot(kpWorldId worldId, const void* data, int size);

// ---- Hashes ------------------------------------------------------------------------------

// The deep hash peers compare: body motion and set placement, contact and
// joint placement and impulses, id pool counts. Looked up by slot alone.
uint64_t kpWorld_GetStateHash(kpWorldId worldId);
