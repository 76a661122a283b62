// What "--n" means for each test scene, and which counts a local room can
// play: a scene room turns at most KESTU_ROOM_SCENE_ENTITIES listed bodies
// into entities, so a larger count would step bodies it never draws.
#pragma once

#include <cstdint>

// The bodies the scene lists for the count: "pyramid" n rows of boxes,
// n (n + 1) / 2 of them; "pile" n boxes; "tumbler" the container and n boxes;
// "mixed" n bodies and the 50 boxes of its chains. -1 for an unknown name.
int64_t kestu_scene_listed(const char* scene, int32_t count);
// The largest count whose bodies all become entities; -1 for an unknown name.
int32_t kestu_scene_largest_count(const char* scene);
// The count used when "--n" is not given: 300, or for a scene where 300 does
// not fit (pyramid) the largest count listing at most 300 bodies.
int32_t kestu_scene_default_count(const char* scene);
