/*
 * Carries out the selection commands on the current room's Document. Each command that changes the
 * room follows one order: beginEdit before the first change, then the edits on doc->room, then
 * changed(). This makes the whole command one undo step and refreshes dirty and version. The
 * selection is a list of Refs in EdCanvasTool, and each command that replaces or empties it sets
 * selectionChanged. Undo and redo empty it because its Refs may no longer name the same elements.
 */
#include "editor/edit/commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "shell/clipboard.h"
#include "editor/edit/element_edit.h"

namespace {

// Elements of a collection are deleted from the highest index down, so removing
// one never moves another that is still to go.
bool deleteOrder(const Ref& a, const Ref& b) {
  // Example: statics 1, doors 0 and statics 4 sort to statics 4, statics 1, doors 0.
  if (a.coll != b.coll) return a.coll < b.coll;
  return a.index > b.index;
}

// Duplicates always move by a visible amount: the grid step, or 0.5 when the step is zero or
// negative.
float plainStep(const EdView& view) { return view.gridStep > 0.0f ? view.gridStep : 0.5f; }

int deleteRefs(kestu_roomdesc& room, std::vector<Ref> refs) {
  // refs is a copy, so sorting leaves the selection's order alone; elemDelete returns 0 for a
  // stale index, so removed counts only real removals.
  std::sort(refs.begin(), refs.end(), deleteOrder);
  int removed = 0;
  for (const Ref& r : refs) removed += elemDelete(room, r);
  return removed;
}

void deleteSelected(EdCanvasTool& canvas, std::string& status, Document& doc) {
  doc.beginEdit();
  int removed = deleteRefs(doc.room, canvas.selection);
  doc.changed();
  canvas.selection.clear();
  canvas.selectionChanged = true;
  status = std::to_string(removed) + " deleted";
}

// The room format's own key in double quotes: the mark of a room text.
bool isRoomText(const std::string& text) { return text.find("\"kestu_room\"") != std::string::npos; }

}  // namespace

// Example: v = 1.3 and step 0.5 give round(2.6) = 3, so 1.5; step must not be zero.
float edSnapTo(float v, float step) { return std::round(v / step) * step; }

float edSnap(const EdView& view, float v) { return view.snap && view.gridStep > 0.0f ? edSnapTo(v, view.gridStep) : v; }

bool edIsSelected(const EdCanvasTool& canvas, Ref r) {
  return std::find(canvas.selection.begin(), canvas.selection.end(), r) != canvas.selection.end();
}

void edSelect(EdCanvasTool& canvas, Ref r, bool additive) {
  if (!additive) canvas.selection.clear();
  // An index of -1, a click on empty space, adds nothing: with additive the selection stays as it
  // was, without it the selection stays empty.
  if (r.index >= 0) {
    auto it = std::find(canvas.selection.begin(), canvas.selection.end(), r);
    if (it == canvas.selection.end()) {
      canvas.selection.push_back(r);
    } else if (additive) {
      canvas.selection.erase(it);
    }
  }
  canvas.selectionChanged = true;
}

void edSelectNone(EdCanvasTool& canvas) {
  canvas.selection.clear();
  canvas.selectionChanged = true;
}

void edSelectAll(const EdWorld& world, EdCanvasTool& canvas) {
  const Document* doc = edDoc(world);
  if (!doc) return;
  canvas.selection.clear();
  // Takes every Coll value from kCollStatics to kCollZones inclusive, each paired with every index
  // the room holds for it.
  for (int c = kCollStatics; c <= kCollZones; ++c) {
    int n = collCount(doc->room, static_cast<Coll>(c));
    for (int i = 0; i < n; ++i) canvas.selection.push_back(Ref{static_cast<Coll>(c), i});
  }
  canvas.selectionChanged = true;
}

void edDeleteSelection(EdWorld& world, EdCanvasTool& canvas, std::string& status) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.empty()) return;
  deleteSelected(canvas, status, *doc);
}

void edNudgeSelection(EdWorld& world, const EdCanvasTool& canvas, float dx, float dy) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.empty()) return;
  doc->beginEdit();
  for (const Ref& r : canvas.selection) elemTranslate(doc->room, r, dx, dy);
  doc->changed();
}

void edAlignSelection(EdWorld& world, const EdCanvasTool& canvas, AlignMode mode) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.size() < 2) return;
  // The union is measured once, before any move, so every element lines up with the original outer
  // edge. Example: left align with boxes at minX 1 and 4 moves the second by -3 and the first by
  // 0.
  const AABB u = elemUnionBounds(doc->room, canvas.selection);
  doc->beginEdit();
  for (const Ref& r : canvas.selection) {
    const AABB b = elemBounds(doc->room, r);
    float dx = 0.0f, dy = 0.0f;
    switch (mode) {
      case kAlignLeft:
        dx = u.minX - b.minX;
        break;
      case kAlignRight:
        dx = u.maxX - b.maxX;
        break;
      case kAlignTop:
        dy = u.maxY - b.maxY;
        break;
      case kAlignBottom:
        dy = u.minY - b.minY;
        break;
      case kAlignCentresH:
        dx = (u.minX + u.maxX) / 2.0f - (b.minX + b.maxX) / 2.0f;
        break;
      case kAlignCentresV:
        dy = (u.minY + u.maxY) / 2.0f - (b.minY + b.maxY) / 2.0f;
        break;
    }
    elemTranslate(doc->room, r, dx, dy);
  }
  doc->changed();
}

void edDistributeSelection(EdWorld& world, const EdCanvasTool& canvas, bool horizontal) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.size() < 3) return;
  const kestu_roomdesc& room = doc->room;
  auto lo = [&](const Ref& r) {
    AABB b = elemBounds(room, r);
    return horizontal ? b.minX : b.minY;
  };
  auto hi = [&](const Ref& r) {
    AABB b = elemBounds(room, r);
    return horizontal ? b.maxX : b.maxY;
  };
  std::vector<Ref> order = canvas.selection;
  // Sorted by lo + hi, twice the centre, so the first and last elements are the outer anchors and
  // end where they started.
  std::sort(order.begin(), order.end(), [&](const Ref& a, const Ref& b) { return lo(a) + hi(a) < lo(b) + hi(b); });
  float total = 0.0f;
  for (const Ref& r : order) total += hi(r) - lo(r);
  const float start = lo(order.front());
  const float end = hi(order.back());
  // Example: three boxes 1 wide at minX 0, 2 and 7 give start 0, end 8, total 3 and gap (8 - 0 -
  // 3) / 2 = 2.5. They are placed at 0, 3.5 and 7. When the extents add up to more than the span,
  // gap is negative.
  const float gap = (end - start - total) / static_cast<float>(order.size() - 1);
  doc->beginEdit();
  float p = start;
  for (const Ref& r : order) {
    // The bounds are read before this element moves; the first element gets p - min = 0.
    const float min = lo(r), extent = hi(r) - min;
    elemTranslate(doc->room, r, horizontal ? p - min : 0.0f, horizontal ? 0.0f : p - min);
    p = p + extent + gap;
  }
  doc->changed();
}

void edMirrorSelection(EdWorld& world, const EdCanvasTool& canvas, const EdView& view) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.empty()) return;
  const AABB u = elemUnionBounds(doc->room, canvas.selection);
  // With snapping on, the axis sits on the grid, so mirroring 2*axis - x keeps grid positions on
  // the grid.
  const float axis = edSnap(view, (u.minX + u.maxX) / 2.0f);
  doc->beginEdit();
  for (const Ref& r : canvas.selection) elemMirrorX(doc->room, r, axis);
  doc->changed();
}

void edCopySelection(EdWorld& world, EdCanvasTool& canvas, std::string& status, bool cut) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.empty()) return;
  const size_t selected = canvas.selection.size();
  // The editor's own copy, which edPaste falls back to when the system clipboard holds no room
  // text.
  canvas.clipboard = clipboardText(doc->room, canvas.selection);
  kestu_sdl_set_clipboard_text(canvas.clipboard);
  // The count was taken before, because deleteSelected empties the selection; its "deleted"
  // message is replaced below.
  if (cut) deleteSelected(canvas, status, *doc);
  status = std::to_string(selected) + (cut ? " cut" : " copied");
}

void edPaste(EdWorld& world, EdCanvasTool& canvas, const EdView& view, std::string& status) {
  Document* doc = edDoc(world);
  if (!doc) return;
  std::string text = canvas.clipboard;
  std::string system = kestu_sdl_clipboard_text();
  // System text wins only when it carries the room key, so any other text on the system clipboard
  // leaves the editor's copy in use.
  if (isRoomText(system)) text = std::move(system);
  if (text.empty()) return;

  // Measure the group first on a scratch room, so it can be centred under the pointer.
  auto probe = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(probe.get(), "probe");
  // A paste at zero offset into a fresh room gives the group's own positions. An empty result,
  // from unreadable text or from text that holds no elements, returns before any undo step is
  // pushed.
  const std::vector<Ref> measured = clipboardPaste(*probe, text, 0.0f, 0.0f);
  if (measured.empty()) {
    status = "nothing to paste";
    return;
  }
  float dx = view.gridStep, dy = view.gridStep;
  if (canvas.mouseInCanvas) {
    float mx = 0.0f, my = 0.0f;
    // The centre is the mean of the box centres, not the centre of the union. Example: boxes
    // centred at x 0, 0 and 6 give mx 2.
    for (const Ref& r : measured) {
      AABB b = elemBounds(*probe, r);
      mx += (b.minX + b.maxX) * 0.5f;
      my += (b.minY + b.maxY) * 0.5f;
    }
    mx /= static_cast<float>(measured.size());
    my /= static_cast<float>(measured.size());
    // Snapping the offset moves the whole group by grid multiples, so elements already on the grid
    // stay on it.
    dx = edSnap(view, canvas.mouseX - mx);
    dy = edSnap(view, canvas.mouseY - my);
  }
  doc->beginEdit();
  canvas.selection = clipboardPaste(doc->room, text, dx, dy);
  doc->changed();
  canvas.selectionChanged = true;
  status = std::to_string(canvas.selection.size()) + " pasted";
}

void edDuplicateSelection(EdWorld& world, EdCanvasTool& canvas, const EdView& view) {
  Document* doc = edDoc(world);
  if (!doc || canvas.selection.empty()) return;
  const float d = plainStep(view);
  doc->beginEdit();
  std::vector<Ref> copies;
  for (const Ref& r : canvas.selection) {
    Ref c = elemDuplicate(doc->room, r, d, d);
    // A copy that failed, because its collection was full or its Ref was stale, comes back with
    // index -1 and is left out. The originals are no longer selected.
    if (c.index >= 0) copies.push_back(c);
  }
  doc->changed();
  canvas.selection = std::move(copies);
  canvas.selectionChanged = true;
}

void edUndo(EdWorld& world, EdCanvasTool& canvas, std::string& status) {
  Document* doc = edDoc(world);
  // With an empty stack nothing happens at all, and selection and status stay as they were.
  if (!doc || doc->undo.empty()) return;
  doc->doUndo();
  canvas.selection.clear();
  status = "undone";
}

void edRedo(EdWorld& world, EdCanvasTool& canvas, std::string& status) {
  Document* doc = edDoc(world);
  if (!doc || doc->redo.empty()) return;
  doc->doRedo();
  canvas.selection.clear();
  status = "redone";
}

void edSetTool(EdWorld& world, EdCanvasTool& canvas, ToolMode mode, int kind) {
  // A drag held by the press would never see its release once the press is reset.
  if (Document* doc = edDoc(world)) doc->endDrag();
  canvas.tool = mode;
  // Only the place tool keeps a palette row; every other tool gets -1.
  canvas.placeKind = mode == kToolPlace ? kind : -1;
  edResetPress(canvas);
  if (mode != kToolMeasure) canvas.measuring = false;
}
