/*
 * Turns mouse events on the canvas into selection, moves, handle drags, box selection, placement
 * and measuring, then draws the matching overlay. A left press stores its position, the pressed
 * element and the Shift state in EdCanvasTool. Motion then turns a bare press into a box select or
 * a move once the cursor travels 3 screen pixels, and release finishes the gesture. Move and
 * handle drags start from the snapshot that doc.beginDrag records, restore it on every motion and
 * apply the whole offset since the press, so snapping never builds up. edToolDrawOverlay reads the
 * same canvas state to draw links, hover, selection, handles, the measure line and the box or
 * placement rectangle.
 */
#include "editor/tools/canvas_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "draw/kestu_draw.h"
#include "shell/devices.h"
#include "editor/edit/commands.h"
#include "editor/edit/element_edit.h"
#include "editor/model/handles.h"
#include "editor/view/framing.h"

namespace {

// Divided by zoom in edPick to get a world tolerance; at a zoom of 40 this is 0.1 world units.
constexpr float kPickPixels = 4.0f;
constexpr float kClickPixels = 3.0f;    // a press that moves less is a click
// Compared with squared screen distances, so no square root is needed; 64 = 8².
constexpr float kHandleReach2 = 64.0f;  // squared pixels: handles within 8 px
constexpr float kPlaceClick = 0.1f;     // metres: a placement smaller than this is a click
// A segment placed with a click gets this length along +x.
constexpr float kSegmentClickLength = 4.0f;

constexpr kestu_color kLink{0.6f, 1.0f, 0.7f, 0.8f};
constexpr kestu_color kHover{1.0f, 1.0f, 1.0f, 0.5f};
constexpr kestu_color kSelected{1.0f, 0.85f, 0.3f, 1.0f};
constexpr kestu_color kHandleLine{1.0f, 0.95f, 0.6f, 0.5f};
constexpr kestu_color kHandleFill{0.1f, 0.1f, 0.15f, 1.0f};
constexpr kestu_color kHandleOutline{1.0f, 0.95f, 0.6f, 1.0f};
constexpr kestu_color kMeasure{1.0f, 1.0f, 1.0f, 0.9f};
constexpr kestu_color kBoxSelect{1.0f, 1.0f, 1.0f, 0.5f};

// What a press, drag or release works on: the parts the canvas hands to the tools.
struct Tool {
  EdWorld& world;
  EdCanvasTool& canvas;
  const EdView& view;
  std::string& status;
};

float snapped(const EdView& view, float v) { return edSnap(view, v); }

// Every press starts from this state. Shift is sampled here, so releasing it mid-drag does not
// change how the gesture ends.
void resetPress(Tool& t, float wx, float wy, float sx, float sy) {
  t.canvas.drag = kDragNone;
  t.canvas.pressRef = Ref{};
  t.canvas.dragHandle = -1;
  t.canvas.pressX = t.canvas.dragX = wx;
  t.canvas.pressY = t.canvas.dragY = wy;
  t.canvas.pressSX = sx;
  t.canvas.pressSY = sy;
  t.canvas.additive = edShiftHeld();
}

// ---- Motion ----

void applyDrag(Tool& t, Document& doc, float wx, float wy) {
  // There is no snapshot unless beginDrag ran, so nothing is applied outside a drag.
  if (!doc.dragStart) return;
  std::memcpy(&doc.room, doc.dragStart.get(), sizeof doc.room);
  if (t.canvas.drag == kDragMove) {
    float ox, oy;
    elemOrigin(doc.room, t.canvas.pressRef, ox, oy);
    const float tx = snapped(t.view, wx - t.canvas.pressX + ox), ty = snapped(t.view, wy - t.canvas.pressY + oy);
    for (const Ref& r : t.canvas.selection) elemTranslate(doc.room, r, tx - ox, ty - oy);
  } else {
    elemDragHandle(doc.room, t.canvas.pressRef, t.canvas.dragHandle, snapped(t.view, wx), snapped(t.view, wy));
  }
  doc.changed();
}

void motion(Tool& t, Document& doc, const SDL_Event& ev, float wx, float wy) {
  t.canvas.dragX = wx;
  t.canvas.dragY = wy;
  if (t.canvas.drag == kDragNone) {
    // Hover is only tracked by the select tool; other tools clear it.
    t.canvas.hover = t.canvas.tool == kToolSelect ? edPick(t.world, t.view, wx, wy) : Ref{};
    return;
  }
  // The threshold is measured in screen pixels from the press, so it does not depend on zoom.
  const float dx = static_cast<float>(ev.motion.x) - t.canvas.pressSX,
              dy = static_cast<float>(ev.motion.y) - t.canvas.pressSY;
  const float d = std::sqrt(dx * dx + dy * dy);
  switch (t.canvas.drag) {
    case kDragMeasure:
      t.canvas.measureX1 = snapped(t.view, wx);
      t.canvas.measureY1 = snapped(t.view, wy);
      break;
    case kDragPressed:
      if (d < kClickPixels) break;
      // A press on empty space becomes a box select.
      if (t.canvas.pressRef.index < 0) {
        t.canvas.drag = kDragBox;
        break;
      }
      // Dragging an element that is not selected selects it first. beginDrag must come before
      // applyDrag, which needs its snapshot.
      if (!edIsSelected(t.canvas, t.canvas.pressRef)) edSelect(t.canvas, t.canvas.pressRef, t.canvas.additive);
      t.canvas.drag = kDragMove;
      doc.beginDrag();
      applyDrag(t, doc, wx, wy);
      break;
    case kDragMove:
    case kDragHandle:
      applyDrag(t, doc, wx, wy);
      break;
    default:
      break;
  }
}

// ---- Left button down ----

// The nearest handle of a selected element within 8 pixels; later ones win ties.
bool pickHandle(Tool& t, const Document& doc, float sx, float sy, Ref& element, int& handleId) {
  const kestu_camera cam = edCamera(t.view);
  float best = kHandleReach2;
  bool found = false;
  Handle hs[kMaxHandles];
  for (const Ref& r : t.canvas.selection) {
    // Skips selection entries the room no longer holds.
    if (!refValid(doc.room, r)) continue;
    int n = elemHandles(doc.room, r, 1.0f / t.view.zoom, hs, kMaxHandles);
    for (int i = 0; i < n; ++i) {
      kpVec2 p = kestu_camera_point(&cam, hs[i].x, hs[i].y);
      float d2 = (p.x - sx) * (p.x - sx) + (p.y - sy) * (p.y - sy);
      if (d2 <= best) {
        best = d2;
        element = r;
        handleId = hs[i].id;
        found = true;
      }
    }
  }
  return found;
}

void leftDown(Tool& t, Document& doc, const SDL_Event& ev, float wx, float wy) {
  const float sx = static_cast<float>(ev.button.x), sy = static_cast<float>(ev.button.y);
  resetPress(t, wx, wy, sx, sy);
  // Placement only records the press; the element is created on release.
  if (t.canvas.tool == kToolPlace) {
    t.canvas.drag = kDragPlace;
    return;
  }
  if (t.canvas.tool == kToolMeasure) {
    t.canvas.measuring = true;
    t.canvas.drag = kDragMeasure;
    t.canvas.measureX0 = t.canvas.measureX1 = snapped(t.view, wx);
    t.canvas.measureY0 = t.canvas.measureY1 = snapped(t.view, wy);
    return;
  }
  Ref element;
  int handleId = -1;
  // Handles are tested before elements, so a selected element's handle is grabbed even where
  // another element lies over it.
  if (pickHandle(t, doc, sx, sy, element, handleId)) {
    t.canvas.drag = kDragHandle;
    t.canvas.pressRef = element;
    t.canvas.dragHandle = handleId;
    doc.beginDrag();
    return;
  }
  t.canvas.drag = kDragPressed;
  // When nothing is hit, pressRef stays empty from resetPress, which motion reads as the start of
  // a box select.
  Ref hit = edPick(t.world, t.view, wx, wy);
  if (hit.index < 0) return;
  t.canvas.pressRef = hit;
  // Pressing an element of the selection keeps the group, so it can be moved together.
  if (t.canvas.additive) {
    edSelect(t.canvas, hit, true);
  } else if (!edIsSelected(t.canvas, hit)) {
    edSelect(t.canvas, hit, false);
  }
}

// ---- Left button up ----

void boxSelect(Tool& t, const Document& doc, float wx, float wy) {
  // The box is normalised, so any drag direction selects the same area.
  const float x0 = std::min(t.canvas.pressX, wx), x1 = std::max(t.canvas.pressX, wx);
  const float y0 = std::min(t.canvas.pressY, wy), y1 = std::max(t.canvas.pressY, wy);
  if (!t.canvas.additive) t.canvas.selection.clear();
  for (int c = kCollStatics; c <= kCollZones; ++c) {
    const int n = collCount(doc.room, static_cast<Coll>(c));
    for (int i = 0; i < n; ++i) {
      const Ref r{static_cast<Coll>(c), i};
      const AABB b = elemBounds(doc.room, r);
      // Only elements wholly inside the box are added, and ones already selected are not added
      // twice.
      if (b.minX >= x0 && b.maxX <= x1 && b.minY >= y0 && b.maxY <= y1 && !edIsSelected(t.canvas, r)) {
        t.canvas.selection.push_back(r);
      }
    }
  }
  t.canvas.selectionChanged = true;
}

void place(Tool& t, Document& doc, float wx, float wy) {
  const std::vector<KindDef>& kinds = kindDefs();
  // An out-of-range placeKind places nothing.
  if (t.canvas.placeKind < 0 || static_cast<size_t>(t.canvas.placeKind) >= kinds.size()) return;
  const KindDef& kind = kinds[t.canvas.placeKind];
  float ax = snapped(t.view, t.canvas.pressX), ay = snapped(t.view, t.canvas.pressY);
  float bx = snapped(t.view, wx), by = snapped(t.view, wy);
  // Segments keep signed half extents to preserve their direction: dragging from (0,0) to (2,1)
  // gives centre (1,0.5) and half (1,0.5), and a click at (0,0) gives centre (2,0) and half (2,0).
  const bool segment = kind.coll == kCollStatics && kind.sub == KESTU_SHAPE_SEGMENT;
  float cx, cy, hx, hy;
  if (segment) {
    if (std::fabs(bx - ax) < kPlaceClick && std::fabs(by - ay) < kPlaceClick) {
      bx = ax + kSegmentClickLength;
      by = ay;
    }
    cx = (ax + bx) / 2.0f;
    cy = (ay + by) / 2.0f;
    hx = (bx - ax) / 2.0f;
    hy = (by - ay) / 2.0f;
  } else {
    hx = std::fabs(bx - ax) / 2.0f;
    hy = std::fabs(by - ay) / 2.0f;
    // For other kinds, a click makes a 1×1 element centred on the press. Dragging from (1,1) to
    // (3,2) gives centre (2,1.5) and half (1,0.5).
    if (hx < kPlaceClick && hy < kPlaceClick) {
      cx = ax;
      cy = ay;
      hx = hy = 0.5f;
    } else {
      cx = (ax + bx) / 2.0f;
      cy = (ay + by) / 2.0f;
    }
  }
  // The edit is opened before elemCreate changes the room. changed() runs even when creation
  // fails.
  doc.beginEdit();
  const Ref made = elemCreate(doc.room, kind, cx, cy, hx, hy);
  doc.changed();
  if (made.index >= 0) {
    edSelect(t.canvas, made, false);
  } else if (segment) {
    t.status = "the collection is full";
  } else {
    t.status = std::string("no room for another in ") + collName(kind.coll);
  }
}

void leftUp(Tool& t, Document& doc, float wx, float wy) {
  // The drag state is cleared before the branch runs, so every release ends the gesture.
  // kDragMeasure has no case, so measuring stays true and the line stays visible.
  const int s = t.canvas.drag;
  t.canvas.drag = kDragNone;
  switch (s) {
    case kDragPressed:
      // A click on empty space without Shift clears the selection. A click on an element keeps the
      // selection set at the press.
      if (t.canvas.pressRef.index < 0 && !t.canvas.additive) edSelectNone(t.canvas);
      break;
    case kDragMove:
    case kDragHandle:
      // Closes the drag opened in leftDown or motion.
      doc.endDrag();
      break;
    case kDragBox:
      boxSelect(t, doc, wx, wy);
      break;
    case kDragPlace:
      place(t, doc, wx, wy);
      break;
    default:
      break;
  }
}

// ---- Overlay ----

void arrow(kestu_renderer& r, kpVec2 a, kpVec2 b) {
  r.line(a.x, a.y, b.x, b.y);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  // Below 1 px the direction is undefined, so only the line is drawn. The head runs 8 px back and
  // 4 px to each side.
  if (len < 1.0f) return;
  const float ux = dx / len, uy = dy / len;
  const float bx = b.x - ux * 8.0f, by = b.y - uy * 8.0f;
  r.line(b.x, b.y, bx - uy * 4.0f, by + ux * 4.0f);
  r.line(b.x, b.y, bx + uy * 4.0f, by - ux * 4.0f);
}

bool names(const kestu_mech_desc& m, uint32_t id) {
  if (m.trigger == id) return true;
  // Bounded by both input_count and the array size.
  for (int i = 0; i < m.input_count && i < KESTU_MAX_RELAY_INPUTS; ++i) {
    if (m.inputs[i] == id) return true;
  }
  return false;
}

void drawLinks(const EdCanvasTool& canvas, const kestu_roomdesc& room, kestu_renderer& r, const kestu_camera& cam) {
  r.set_color(kLink);
  for (const Ref& sel : canvas.selection) {
    if (sel.coll != kCollMechanisms || !refValid(room, sel)) continue;
    const kestu_mech_desc& s = room.mechanisms[sel.index];
    for (int i = 0; i < room.mechanism_count; ++i) {
      const kestu_mech_desc& m = room.mechanisms[i];
      const kpVec2 mp = kestu_camera_point(&cam, m.pos.x, m.pos.y), sp = kestu_camera_point(&cam, s.pos.x, s.pos.y);
      // For each selected mechanism, an arrow runs from an emitting mechanism to the mechanism
      // that names its id. Id 0 never links. Only one direction is drawn per pair.
      if (m.id != 0 && kestu_mech_kind_emits(m.kind) && names(s, m.id)) {
        arrow(r, mp, sp);
      } else if (s.id != 0 && kestu_mech_kind_emits(s.kind) && names(m, s.id)) {
        arrow(r, sp, mp);
      }
    }
  }
}

void outline(kestu_renderer& r, float x0, float y0, float x1, float y1, kestu_color c) {
  kpVec2 pts[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  r.set_color(c);
  r.lines(pts, 5);
}

// The element's bounds on screen grown by grow pixels on every side.
void boundsOutline(kestu_renderer& r, const kestu_camera& cam, const AABB& b, float grow, kestu_color c) {
  const kpVec2 lo = kestu_camera_point(&cam, b.minX, b.minY), hi = kestu_camera_point(&cam, b.maxX, b.maxY);
  // Screen y runs opposite to world y here, so maxY maps to the top edge (hi.y) and minY to the
  // bottom (lo.y).
  outline(r, lo.x - grow, hi.y - grow, hi.x + grow, lo.y + grow, c);
}

void drawHandles(const EdView& view, const kestu_roomdesc& room, Ref sel, kestu_renderer& r, const kestu_camera& cam) {
  Handle hs[kMaxHandles];
  const int n = elemHandles(room, sel, 1.0f / view.zoom, hs, kMaxHandles);
  const AABB b = elemBounds(room, sel);
  const kpVec2 centre = kestu_camera_point(&cam, (b.minX + b.maxX) * 0.5f, (b.minY + b.maxY) * 0.5f);
  for (int i = 0; i < n; ++i) {
    const kpVec2 p = kestu_camera_point(&cam, hs[i].x, hs[i].y);
    // Rotation handles get a line from the centre of the bounds.
    if (hs[i].type == kHandleRotation) {
      r.set_color(kHandleLine);
      r.line(centre.x, centre.y, p.x, p.y);
    }
    // Waypoint and target handles are drawn 10 px wide; all others are 8 px.
    const float half = hs[i].type == kHandleWaypoint || hs[i].type == kHandleTarget ? 5.0f : 4.0f;
    r.set_color(kHandleFill);
    r.fill_rect({p.x - half, p.y - half, 2.0f * half, 2.0f * half});
    outline(r, p.x - half, p.y - half, p.x + half, p.y + half, kHandleOutline);
  }
}

void drawMeasure(const EdCanvasTool& canvas, kestu_renderer& r, const kestu_camera& cam) {
  const kpVec2 a = kestu_camera_point(&cam, canvas.measureX0, canvas.measureY0);
  const kpVec2 b = kestu_camera_point(&cam, canvas.measureX1, canvas.measureY1);
  r.set_color(kMeasure);
  r.line(a.x, a.y, b.x, b.y);
  for (const kpVec2& p : {a, b}) {
    r.line(p.x - 4.0f, p.y, p.x + 4.0f, p.y);
    r.line(p.x, p.y - 4.0f, p.x, p.y + 4.0f);
  }
  r.debug_text((a.x + b.x) * 0.5f + 8.0f, (a.y + b.y) * 0.5f - 12.0f, edMeasureLabel(canvas).c_str());
}

}  // namespace

bool edShiftHeld() {
  // Reads the current keyboard state rather than the modifiers carried by an event.
  const uint8_t* keys = kestu_sdl_keyboard();
  return keys[SDL_SCANCODE_LSHIFT] || keys[SDL_SCANCODE_RSHIFT];
}

std::string edMeasureLabel(const EdCanvasTool& canvas) {
  const float dx = canvas.measureX1 - canvas.measureX0, dy = canvas.measureY1 - canvas.measureY0;
  char text[96];
  // From (0,0) to (3,4) this gives "5.00 m  (dx 3.00, dy 4.00)".
  std::snprintf(text, sizeof text, "%.2f m  (dx %.2f, dy %.2f)", static_cast<double>(std::sqrt(dx * dx + dy * dy)),
                static_cast<double>(dx), static_cast<double>(dy));
  return text;
}

Ref edPick(const EdWorld& world, const EdView& view, float wx, float wy) {
  const EdRoom* room = edCurrent(world);
  // Returns an empty Ref when no room is current or the current room is not loaded.
  if (!room || !room->loaded) return Ref{};
  const kestu_roomdesc& desc = room->doc.room;
  const float tol = kPickPixels / view.zoom;
  for (Coll c : kPickOrder) {
    // Collections are tried in kPickOrder, and within each one the highest index is tried first.
    for (int i = collCount(desc, c) - 1; i >= 0; --i) {
      if (elemHit(desc, Ref{c, i}, wx, wy, tol)) return Ref{c, i};
    }
  }
  return Ref{};
}

void edToolMouse(EdWorld& world, EdCanvasTool& canvas, const EdView& view, std::string& status, const SDL_Event& ev,
                 float wx, float wy) {
  Document* doc = edDoc(world);
  if (!doc) return;
  Tool t{world, canvas, view, status};
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      motion(t, *doc, ev, wx, wy);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.button == SDL_BUTTON_LEFT) {
        leftDown(t, *doc, ev, wx, wy);
      } else if (ev.button.button == SDL_BUTTON_RIGHT && canvas.tool != kToolSelect) {
        edSetTool(world, canvas, kToolSelect, -1);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT) leftUp(t, *doc, wx, wy);
      break;
    default:
      break;
  }
}

void edToolDrawOverlay(const EdWorld& world, const EdCanvasTool& canvas, const EdView& view, kestu_renderer& r) {
  const Document* doc = edDoc(world);
  if (!doc) return;
  const kestu_roomdesc& room = doc->room;
  const kestu_camera cam = edCamera(view);
  drawLinks(canvas, room, r, cam);
  // Hover is outlined only while idle and only for elements outside the selection.
  if (refValid(room, canvas.hover) && canvas.drag == kDragNone && !edIsSelected(canvas, canvas.hover)) {
    boundsOutline(r, cam, elemBounds(room, canvas.hover), 2.0f, kHover);
  }
  for (const Ref& sel : canvas.selection) {
    if (!refValid(room, sel)) continue;
    boundsOutline(r, cam, elemBounds(room, sel), 3.0f, kSelected);
    drawHandles(view, room, sel, r, cam);
  }
  if (canvas.measuring) drawMeasure(canvas, r, cam);
  if (canvas.drag == kDragBox || canvas.drag == kDragPlace) {
    float x0 = canvas.pressX, y0 = canvas.pressY, x1 = canvas.dragX, y1 = canvas.dragY;
    // The placement rectangle is snapped the same way place() snaps it, so it shows the size of
    // the element that will be created. The box-select rectangle stays raw.
    if (canvas.drag == kDragPlace) {
      x0 = snapped(view, x0);
      y0 = snapped(view, y0);
      x1 = snapped(view, x1);
      y1 = snapped(view, y1);
    }
    const kpVec2 a = kestu_camera_point(&cam, x0, y0), b = kestu_camera_point(&cam, x1, y1);
    outline(r, a.x, a.y, b.x, b.y, canvas.drag == kDragBox ? kBoxSelect : kSelected);
  }
}
