#include "editor/edit/commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/app/composition.h"
#include "shell/clipboard.h"
#include "editor/edit/element_edit.h"

namespace {

// Elements of a collection are deleted from the highest index down, so removing
// one never moves another that is still to go.
bool deleteOrder(const Ref& a, const Ref& b) {
  if (a.coll != b.coll) return a.coll < b.coll;
  return a.index > b.index;
}

float plainStep(const Editor& ed) { return ed.view.gridStep > 0.0f ? ed.view.gridStep : 0.5f; }

int deleteRefs(kestu_roomdesc& room, std::vector<Ref> refs) {
  std::sort(refs.begin(), refs.end(), deleteOrder);
  int removed = 0;
  for (const Ref& r : refs) removed += elemDelete(room, r);
  return removed;
}

void deleteSelected(Editor& ed, Document& doc) {
  doc.beginEdit();
  int removed = deleteRefs(doc.room, ed.canvas.selection);
  doc.changed();
  ed.canvas.selection.clear();
  ed.canvas.selectionChanged = true;
  ed.status = std::to_string(removed) + " deleted";
}

// The room format's own key in double quotes: the mark of a room text.
bool isRoomText(const std::string& text) { return text.find("\"kestu_room\"") != std::string::npos; }

}  // namespace

float edSnapTo(float v, float step) { return std::round(v / step) * step; }

float edSnap(const Editor& ed, float v) {
  return ed.view.snap && ed.view.gridStep > 0.0f ? edSnapTo(v, ed.view.gridStep) : v;
}

bool edIsSelected(const Editor& ed, Ref r) {
  return std::find(ed.canvas.selection.begin(), ed.canvas.selection.end(), r) != ed.canvas.selection.end();
}

void edSelect(Editor& ed, Ref r, bool additive) {
  if (!additive) ed.canvas.selection.clear();
  if (r.index >= 0) {
    auto it = std::find(ed.canvas.selection.begin(), ed.canvas.selection.end(), r);
    if (it == ed.canvas.selection.end()) {
      ed.canvas.selection.push_back(r);
    } else if (additive) {
      ed.canvas.selection.erase(it);
    }
  }
  ed.canvas.selectionChanged = true;
}

void edSelectNone(Editor& ed) {
  ed.canvas.selection.clear();
  ed.canvas.selectionChanged = true;
}

void edSelectAll(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc) return;
  ed.canvas.selection.clear();
  for (int c = kCollStatics; c <= kCollZones; ++c) {
    int n = collCount(doc->room, static_cast<Coll>(c));
    for (int i = 0; i < n; ++i) ed.canvas.selection.push_back(Ref{static_cast<Coll>(c), i});
  }
  ed.canvas.selectionChanged = true;
}

void edDeleteSelection(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.empty()) return;
  deleteSelected(ed, *doc);
}

void edNudgeSelection(Editor& ed, float dx, float dy) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.empty()) return;
  doc->beginEdit();
  for (const Ref& r : ed.canvas.selection) elemTranslate(doc->room, r, dx, dy);
  doc->changed();
}

void edAlignSelection(Editor& ed, AlignMode mode) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.size() < 2) return;
  const AABB u = elemUnionBounds(doc->room, ed.canvas.selection);
  doc->beginEdit();
  for (const Ref& r : ed.canvas.selection) {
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

void edDistributeSelection(Editor& ed, bool horizontal) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.size() < 3) return;
  const kestu_roomdesc& room = doc->room;
  auto lo = [&](const Ref& r) {
    AABB b = elemBounds(room, r);
    return horizontal ? b.minX : b.minY;
  };
  auto hi = [&](const Ref& r) {
    AABB b = elemBounds(room, r);
    return horizontal ? b.maxX : b.maxY;
  };
  std::vector<Ref> order = ed.canvas.selection;
  std::sort(order.begin(), order.end(), [&](const Ref& a, const Ref& b) { return lo(a) + hi(a) < lo(b) + hi(b); });
  float total = 0.0f;
  for (const Ref& r : order) total += hi(r) - lo(r);
  const float start = lo(order.front());
  const float end = hi(order.back());
  const float gap = (end - start - total) / static_cast<float>(order.size() - 1);
  doc->beginEdit();
  float p = start;
  for (const Ref& r : order) {
    const float min = lo(r), extent = hi(r) - min;
    elemTranslate(doc->room, r, horizontal ? p - min : 0.0f, horizontal ? 0.0f : p - min);
    p = p + extent + gap;
  }
  doc->changed();
}

void edMirrorSelection(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.empty()) return;
  const AABB u = elemUnionBounds(doc->room, ed.canvas.selection);
  const float axis = edSnap(ed, (u.minX + u.maxX) / 2.0f);
  doc->beginEdit();
  for (const Ref& r : ed.canvas.selection) elemMirrorX(doc->room, r, axis);
  doc->changed();
}

void edCopySelection(Editor& ed, bool cut) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.empty()) return;
  const size_t selected = ed.canvas.selection.size();
  ed.canvas.clipboard = clipboardText(doc->room, ed.canvas.selection);
  kestu_sdl_set_clipboard_text(ed.canvas.clipboard);
  if (cut) deleteSelected(ed, *doc);
  ed.status = std::to_string(selected) + (cut ? " cut" : " copied");
}

void edPaste(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc) return;
  std::string text = ed.canvas.clipboard;
  std::string system = kestu_sdl_clipboard_text();
  if (isRoomText(system)) text = std::move(system);
  if (text.empty()) return;

  // Measure the group first on a scratch room, so it can be centred under the pointer.
  auto probe = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(probe.get(), "probe");
  const std::vector<Ref> measured = clipboardPaste(*probe, text, 0.0f, 0.0f);
  if (measured.empty()) {
    ed.status = "nothing to paste";
    return;
  }
  float dx = ed.view.gridStep, dy = ed.view.gridStep;
  if (ed.canvas.mouseInCanvas) {
    float mx = 0.0f, my = 0.0f;
    for (const Ref& r : measured) {
      AABB b = elemBounds(*probe, r);
      mx += (b.minX + b.maxX) * 0.5f;
      my += (b.minY + b.maxY) * 0.5f;
    }
    mx /= static_cast<float>(measured.size());
    my /= static_cast<float>(measured.size());
    dx = edSnap(ed, ed.canvas.mouseX - mx);
    dy = edSnap(ed, ed.canvas.mouseY - my);
  }
  doc->beginEdit();
  ed.canvas.selection = clipboardPaste(doc->room, text, dx, dy);
  doc->changed();
  ed.canvas.selectionChanged = true;
  ed.status = std::to_string(ed.canvas.selection.size()) + " pasted";
}

void edDuplicateSelection(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc || ed.canvas.selection.empty()) return;
  const float d = plainStep(ed);
  doc->beginEdit();
  std::vector<Ref> copies;
  for (const Ref& r : ed.canvas.selection) {
    Ref c = elemDuplicate(doc->room, r, d, d);
    if (c.index >= 0) copies.push_back(c);
  }
  doc->changed();
  ed.canvas.selection = std::move(copies);
  ed.canvas.selectionChanged = true;
}

void edUndo(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc || doc->undo.empty()) return;
  doc->doUndo();
  ed.canvas.selection.clear();
  ed.status = "undone";
}

void edRedo(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (!doc || doc->redo.empty()) return;
  doc->doRedo();
  ed.canvas.selection.clear();
  ed.status = "redone";
}

void edSetTool(Editor& ed, ToolMode mode, int kind) {
  // A drag held by the press would never see its release once the press is reset.
  if (Document* doc = edDoc(ed.world)) doc->endDrag();
  ed.canvas.tool = mode;
  ed.canvas.placeKind = mode == kToolPlace ? kind : -1;
  edResetPress(ed.canvas);
  if (mode != kToolMeasure) ed.canvas.measuring = false;
}
