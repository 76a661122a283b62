// The selection of the current room and the commands that act on it: select,
// delete, nudge, align, distribute, mirror, copy, cut, paste, duplicate,
// undo and redo, grid snapping and the choice of canvas tool. Every command
// works on the current room's document (edDoc) and does nothing without one;
// each command that changes the room is one undo step. Messages go to the
// editor's status line.
#pragma once

#include <cstdint>

#include <string>

#include "editor/editor.h"
#include "editor/edit/tool_state.h"
#include "editor/view/framing.h"

enum AlignMode : int32_t {
  kAlignLeft = 0,
  kAlignRight = 1,
  kAlignTop = 2,  // world y points up: the top edge has the larger y
  kAlignBottom = 3,
  kAlignCentresH = 4,
  kAlignCentresV = 5,
};

// ---- Grid ----
// v rounded to the nearest multiple of step, halves away from zero.
float edSnapTo(float v, float step);
// v on the grid when snapping is on and the step is positive, else v.
float edSnap(const EdView& view, float v);

// ---- Selection ----
bool edIsSelected(const EdCanvasTool& canvas, Ref r);
// Without additive the selection is emptied first; with it a selected element
// is removed again (a Shift-click toggles). A reference of index -1 adds nothing.
void edSelect(EdCanvasTool& canvas, Ref r, bool additive);
void edSelectNone(EdCanvasTool& canvas);
// Every element but the spawn point, collection by collection in index order.
void edSelectAll(const EdWorld& world, EdCanvasTool& canvas);

// ---- Commands on the selection ----
void edDeleteSelection(EdWorld& world, EdCanvasTool& canvas, std::string& status);
void edNudgeSelection(EdWorld& world, const EdCanvasTool& canvas, float dx, float dy);
// Needs two selected elements.
void edAlignSelection(EdWorld& world, const EdCanvasTool& canvas, AlignMode mode);
// Needs three selected elements: equal gaps between the outer two.
void edDistributeSelection(EdWorld& world, const EdCanvasTool& canvas, bool horizontal);
// About the vertical line through the middle of the selection, on the grid when snapping.
void edMirrorSelection(EdWorld& world, const EdCanvasTool& canvas, const EdView& view);
void edCopySelection(EdWorld& world, EdCanvasTool& canvas, std::string& status, bool cut);
// The system clipboard's room text, else the editor's own; centred under the
// pointer over the canvas, else one grid step right of and above the originals.
void edPaste(EdWorld& world, EdCanvasTool& canvas, const EdView& view, std::string& status);
void edDuplicateSelection(EdWorld& world, EdCanvasTool& canvas, const EdView& view);

// ---- History and tools ----
// Both empty the selection and report when the document's stack had a step.
void edUndo(EdWorld& world, EdCanvasTool& canvas, std::string& status);
void edRedo(EdWorld& world, EdCanvasTool& canvas, std::string& status);
// Switches tool (kind is the palette row for the place tool), ends the canvas
// press (closing a drag it held) and hides the measure line unless measuring.
void edSetTool(EdWorld& world, EdCanvasTool& canvas, ToolMode mode, int kind);
