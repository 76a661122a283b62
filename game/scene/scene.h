// Test scenes: rooms without a description, a physics world filled by a fixed
// recipe from a name, a body count and a seed. The same three always give the
// same world, bit for bit, for any worker count: the client plays them
// offline, the room tool benchmarks them, and tick logs name them.
#pragma once

#include <cstdint>

#include "physics/kp.h"

// A scene's world and the bodies that a room turns into box entities, in
// creation order. Grounds, walls, slopes and anchors are not listed.
struct kestu_scene {
  kpWorldId world;
  int count;         // listed bodies
  int capacity;      // of the list; grows by doubling from 256
  kpBodyId* bodies;  // owned
};

// ---- Building and stepping ----------------------------------------------------------

// Builds "pyramid", "pile", "mixed" or "tumbler" with count bodies from the
// seed, in a world of the given worker count (default settings, gravity
// (0, -10)). False for any other name, when no world slot is free, or when the
// body list cannot grow; the scene may then hold a world and bodies, and the
// caller destroys it. The scene must start zeroed.
bool kestu_scene_build(kestu_scene* scene, const char* name, int count, uint64_t seed, int workers);
// Destroys the world when valid, frees the list and clears the record.
void kestu_scene_destroy(kestu_scene* scene);
// One tick: 1/60 s in 4 sub-steps.
void kestu_scene_step(kestu_scene* scene);

// ---- Hashing ------------------------------------------------------------------------

// From kestu_hash_init, per listed body in order: position, rotation cosine
// and sine, velocity and angular velocity as floats, then the awake byte. The
// handles are taken in the given world, which must hold the same bodies (a
// world rebuilt from the scene's image).
uint64_t kestu_scene_body_hash_in(const kestu_scene* scene, kpWorldId world);
// The same in the scene's own world.
uint64_t kestu_scene_body_hash(const kestu_scene* scene);
