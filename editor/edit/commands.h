// The selection of the current room and the commands that act on it: select,
// delete, nudge, align, distribute, mirror, copy, cut, paste, duplicate,
// undo and redo, grid snapping and the choice of canvas tool. Every command
// works on the current room's document (edDoc) and does nothing without one;
// each command that changes the room is one undo step. Messages go to the
// editor's status line.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "editor/tools/tool_state.h"

struct Editor;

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
float edSnap(const Editor& ed, float v);

// ---- Selection ----
bool edIsSelected(const Editor& ed, Ref r);
// Without additive the selection is emptied first; with it a selected element
// is removed again (a Shift-click toggles). A reference of index -1 adds nothing.
void edSelect(Editor& ed, Ref r, bool additive);
void edSelectNone(Editor& ed);
// Every element but the spawn point, collection by collection in index order.
void edSelectAll(Editor& ed);

// ---- Commands on the selection ----
void edDeleteSelection(Editor& ed);
void edNudgeSelection(Editor& ed, float dx, float dy);
// Needs two selected elements.
void edAlignSelection(Editor& ed, AlignMode mode);
// Needs three selected elements: equal gaps between the outer two.
void edDistributeSelection(Editor& ed, bool horizontal);
// About the vertical line through the middle of the selection, on the grid when snapping.
void edMirrorSelection(Editor& ed);
void edCopySelection(Editor& ed, bool cut);
// The system clipboard's room text, else the editor's own; centred under the
// pointer over the canvas, else one grid step right of and above the originals.
void edPaste(Editor& ed);
void edDuplicateSelection(Editor& ed);

// ---- History and tools ----
// Both empty the selection and report when the document's stack had a step.
void edUndo(Editor& ed);
void edRedo(Editor& ed);
// Switches tool (kind is the palette row for the place tool), ends the canvas
// press (closing a drag it held) and hides the measure line unless measuring.
void edSetTool(Editor& ed, ToolMode mode, int kind);
