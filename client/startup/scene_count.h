// What "--n" means for each test scene, and which counts a local room can
// play: the scenes' largest counts are the game core's table
// (game/scene/sizes.h); the client adds its default.
#pragma once

#include <cstdint>

#include "game/scene/sizes.h"

// The count used when "--n" is not given: 300, or for a scene where 300 does
// not fit (pyramid) the largest count listing at most 300 bodies.
int32_t kestu_scene_default_count(const char* scene);
