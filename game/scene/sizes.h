// How large each test scene may be asked for: the largest count whose listed
// bodies a scene room turns all into entities (KESTU_ROOM_SCENE_ENTITIES). A
// larger count would build bodies no entity stands for (a pyramid of 1,920
// rows is 1.8 million boxes), so the client and the test server refuse one
// before anything is built.
#pragma once

#include <cstdint>

struct kestu_scene_size {
  const char* name;
  int32_t largest;  // the largest count: rows of "pyramid", bodies of the others
};

inline constexpr kestu_scene_size KESTU_SCENE_SIZES[] = {
    {"pyramid", 61},    // 1,891 boxes; 62 rows are 1,953
    {"pile", 1920},     //
    {"mixed", 1870},    // and the 50 boxes of its chains
    {"tumbler", 1919},  // and its container
};

// The bodies the scene lists for the count: "pyramid" n rows of boxes,
// n (n + 1) / 2 of them; "pile" n boxes; "tumbler" the container and n boxes;
// "mixed" n bodies and the 50 boxes of its chains. -1 for an unknown name.
int64_t kestu_scene_listed(const char* scene, int32_t count);
// The scene's largest count from the table; -1 for an unknown name.
int32_t kestu_scene_largest_count(const char* scene);
