// The canvas tools: select (which also moves elements, drags their handles
// and selects by box), place (draws a new element of a palette kind) and
// measure. The canvas passes its mouse events here; every move or handle
// drag is one undo step that restarts from the room as it was at the press,
// so a drag never accumulates rounding. The overlay shows what the tools
// show: signal links of the selection, hover and selection outlines with
// their handles, the measure line and the box or placement rectangle.
#pragma once

#include <SDL.h>

#include <string>

#include "editor/editor.h"
#include "editor/edit/tool_state.h"
#include "editor/view/framing.h"

class kestu_renderer;

// Collections in the order a pick tries them (spawn, doors, mechanisms, ropes,
// dynamics, statics, zones), each from its highest index down.
inline constexpr Coll kPickOrder[] = {kCollSpawn,    kCollDoors,   kCollMechanisms, kCollRopes,
                                      kCollDynamics, kCollStatics, kCollZones};

// Either shift key is held, read through the SDL adapter so tests inject it:
// a click then adds to the selection or removes from it.
bool edShiftHeld();
// The element under (wx, wy) within 4 pixels, or none.
Ref edPick(const EdWorld& world, const EdView& view, float wx, float wy);
// One mouse motion, button-down or button-up event at world point (wx, wy),
// on the current room of the world; a failed placement says why in status.
void edToolMouse(EdWorld& world, EdCanvasTool& canvas, const EdView& view, std::string& status, const SDL_Event& ev,
                 float wx, float wy);
// The measure line's label: "%.2f m  (dx %.2f, dy %.2f)", end minus start.
std::string edMeasureLabel(const EdCanvasTool& canvas);
// Draws the overlay over the world's current room with the view's camera.
void edToolDrawOverlay(const EdWorld& world, const EdCanvasTool& canvas, const EdView& view, kestu_renderer& r);
