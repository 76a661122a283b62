// The named colours of the world drawing, shared by the client and the editor
// so that the same element looks the same in both.
#pragma once

#include "draw/sdl/renderer.h"

inline constexpr kestu_color kRopeFill = {0.55f, 0.4f, 0.22f, 1.0f};   // rope segments
inline constexpr kestu_color kNone = {0.0f, 0.0f, 0.0f, 0.0f};         // no fill or no outline
inline constexpr kestu_color kWaterFill = {0.15f, 0.35f, 0.7f, 0.4f};  // water zones
inline constexpr kestu_color kDartLine = {1.0f, 0.93f, 0.55f, 1.0f};   // darts
inline constexpr kestu_color kMechPath = {0.55f, 0.65f, 0.75f, 0.6f};  // paths, rest places, travel
inline constexpr kestu_color kMechLine = {0.75f, 0.85f, 0.95f, 1.0f};  // mechanism outlines, pivots
inline constexpr kestu_color kMechFill = {0.42f, 0.5f, 0.58f, 1.0f};   // mechanism bodies
inline constexpr kestu_color kAwakeLine = {1.0f, 0.88f, 0.55f, 1.0f};  // dynamic boxes and circles
inline constexpr kestu_color kAwakeFill = {0.86f, 0.7f, 0.3f, 1.0f};
inline constexpr kestu_color kSleepLine = {0.66f, 0.66f, 0.74f, 1.0f};  // sleeping bodies
inline constexpr kestu_color kSleepFill = {0.46f, 0.46f, 0.54f, 1.0f};
inline constexpr kestu_color kDoorFill = {0.2f, 0.55f, 0.32f, 0.35f};  // doors
// One-way statics and platforms; the line is also the colour of every one-way mark.
inline constexpr kestu_color kOneWayFill = {0.22f, 0.44f, 0.42f, 1.0f};
inline constexpr kestu_color kOneWayLine = {0.5f, 0.92f, 0.82f, 1.0f};
// Static walls, grounds and slopes: plain, and climbable.
inline constexpr kestu_color kPlainFill = {0.3f, 0.32f, 0.4f, 1.0f};
inline constexpr kestu_color kPlainLine = {0.62f, 0.64f, 0.74f, 1.0f};
inline constexpr kestu_color kClimbFill = {0.42f, 0.34f, 0.28f, 1.0f};
inline constexpr kestu_color kClimbLine = {0.8f, 0.66f, 0.5f, 1.0f};
