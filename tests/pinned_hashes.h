// The pinned results of the determinism harnesses, one row per scene: the
// hash after the scene's last step and a hash over every step's hash. The
// harnesses compare worker counts and lane widths with each other; these rows
// also hold the result itself, so that a change moving every run the same way,
// or a compiler that rounds or reorders where another does not, fails too.
// The optimised, sanitizer and clang builds all check the same rows.
//
// A row moves only on purpose: the failure prints the scene and its new
// values, the row is updated, and the commit says why the result moved.
// A scene's name carries everything that shapes its result (size, steps).
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pinned_hashes {

struct PinnedHash {
  const char* scene;
  uint64_t finalHash;  // the hash after the last step
  uint64_t stepsHash;  // FoldStepHash over every step's hash, in order
};

inline constexpr PinnedHash kPinnedHashes[] = {
    // Engine scenes (tests/physics/world/world_determinism_test.cpp), full size.
    {"pyramid 20 rows, 600 steps", 0xDCFA28D8B892C5E2, 0x17AC14C5F5B6940A},
    {"rain 1000, 600 steps", 0xC5D0039066FC4DD8, 0x5701D001332E47D6},
    {"slope 10 stacks of 8, 600 steps", 0x341C821C13CD4F5E, 0x1715234FBE751AF0},
    {"joint grid 8, 600 steps", 0xAD31C887F73F3996, 0x5AAED5B23708FF0B},
    {"churn 300, 600 steps", 0x9E29170279B10471, 0xF928FEB7CF92EBC1},
    // The same, at the sizes the sanitizer build steps.
    {"pyramid 10 rows, 240 steps", 0x55B03E34C04CF407, 0xEC0AB162BDD8CC66},
    {"rain 200, 240 steps", 0x43B163CCFF6D1B13, 0x7D504C4C41EA6F8A},
    {"slope 4 stacks of 6, 240 steps", 0x5928BEBEB9DF4AAC, 0xD2E38B0B1C7B3EFE},
    {"joint grid 6, 240 steps", 0xCBD4BED3D9DC3D88, 0xC0CEC4B10129BC30},
    {"churn 100, 240 steps", 0xC7755AE13D1AD8D4, 0x2BADA14920D21BFA},
    // Test scenes (tests/game/scene/scene_determinism_test.cpp): body and engine hash of every tick.
    {"scene pile 1000 seed 7, 600 ticks", 0xAE81D733B1CFBC97, 0x8337D68274AAF6E8},
    {"scene mixed 300 seed 0, 600 ticks", 0x2930427D15FCCECD, 0x0C4E34A1409F09F8},
    {"scene tumbler 500 seed 0, 600 ticks", 0xDB0BDC221ED2CE6C, 0x6035420C2E10690C},
    {"scene pyramid 20 seed 0, 600 ticks", 0x3C99D750F6F69234, 0x6EE0FDAC001518DC},
    {"scene pile 200 seed 7, 120 ticks", 0x95AB3570A248E1BE, 0xB01A69BCFB240930},
    {"scene mixed 60 seed 0, 120 ticks", 0x1326B8442FC83943, 0x1974B495A8DA86E6},
    {"scene tumbler 100 seed 0, 120 ticks", 0xB124298A68F43FD5, 0x959E9EFB69B08772},
    {"scene pyramid 4 seed 0, 120 ticks", 0x9CEC022F27628003, 0x323C38D885F2C705},
    // Every mechanism kind with riders and zones (tests/game/mechanism/mechanism_world_test.cpp): the
    // engine's deep hash and the mechanism states after every tick.
    {"mechanisms of every kind, 600 ticks", 0x8C0841A855EDECE6, 0x4B91A177E7B42E35},
    // Room harness rooms (tests/game/room/room_determinism_test.cpp): room and engine hash of every tick.
    {"room pile 100, 600 ticks", 0xBC3AA74116EC9882, 0x40E05D0A3EB8B508},
    {"room pile 100, 600 ticks, engine", 0x0905659019409D6F, 0xF350F9088D010AD1},
    {"room pyramid 10, 600 ticks", 0x5199C84154152B20, 0x8C9433AF36D937B7},
    {"room pyramid 10, 600 ticks, engine", 0x6D3C942F5A4DC6B3, 0xD9E2058B50C6C4BA},
    {"room mixed 30, 600 ticks", 0xB4666939BA83C399, 0x09B41BCB5BD01CFE},
    {"room mixed 30, 600 ticks, engine", 0xFA30BDCEEDE97BD6, 0x1A84312361E79347},
    {"room tumbler 100, 600 ticks", 0xAEDF6B22489EE85D, 0x086E9648ABDC5DDE},
    {"room tumbler 100, 600 ticks, engine", 0xADB5703FE6E6C37F, 0xB0F2E71578169759},
    {"room playground, 600 ticks", 0x16B786179C8FDC64, 0x993237F80CAD6ED4},
    {"room playground, 600 ticks, engine", 0x9C67DDF34ABC36ED, 0x75B41827AEB0A46A},
    {"room machines, 600 ticks", 0x8920012456469F67, 0xF67FA545A98BA78F},
    {"room machines, 600 ticks, engine", 0xF064192FB3F1C3D3, 0xB346829CF4F495DD},
    {"room caverns, 600 ticks", 0xA1DE31A0240E4005, 0x1D7157BEF1B6760F},
    {"room caverns, 600 ticks, engine", 0x3724181D0B0C8594, 0x48B44F4E4FEFBA42},
};

// The hash over every step's hash: FNV-1a over each step hash's eight bytes,
// lowest first, so the fold is the same on every compiler.
inline constexpr uint64_t kStepsHashBasis = 0xCBF29CE484222325ull;
inline uint64_t FoldStepHash(uint64_t steps, uint64_t stepHash) {
  for (int i = 0; i < 8; ++i) {
    steps ^= (stepHash >> (8 * i)) & 0xFF;
    steps *= 0x100000001B3ull;
  }
  return steps;
}

// Passes when the scene's row holds these values; otherwise the message names
// the scene and prints the values to pin.
inline ::testing::AssertionResult MatchesPin(std::string_view scene, uint64_t finalHash, uint64_t stepsHash) {
  char got[96];
  snprintf(got, sizeof(got), "final 0x%016" PRIX64 ", steps 0x%016" PRIX64, finalHash, stepsHash);
  for (const PinnedHash& pin : kPinnedHashes) {
    if (scene != pin.scene) continue;
    if (pin.finalHash == finalHash && pin.stepsHash == stepsHash) return ::testing::AssertionSuccess();
    char pinned[96];
    snprintf(pinned, sizeof(pinned), "final 0x%016" PRIX64 ", steps 0x%016" PRIX64, pin.finalHash, pin.stepsHash);
    return ::testing::AssertionFailure() << "scene \"" << scene << "\" moved: now " << got << " (pinned " << pinned
                                         << ")";
  }
  return ::testing::AssertionFailure() << "scene \"" << scene << "\" has no pinned row: " << got;
}

}  // namespace pinned_hashes
