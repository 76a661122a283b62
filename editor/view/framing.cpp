/*
 * Turns the canvas rectangle, camera centre and zoom into a camera that maps metres to window
 * pixels, and picks the centre and zoom that fit a room or a selection into the canvas. Framing a
 * room measures a box around its statics, clipped to the room bounds, or takes the bounds when it
 * has no statics. Framing a selection uses the union bounds of the selected elements and falls
 * back to framing the room when the selection is empty. The zoom is derived from canvasW and
 * canvasH, so the canvas size must be set before any framing call.
 */
#include "editor/view/framing.h"

#include <algorithm>

#include "editor/model/element.h"
#include "editor/model/element_shape.h"

using namespace element_shape;

namespace {

// The zoom divides by 1.1 times the extent, leaving about a tenth of the canvas around the box.
constexpr float kFrameMargin = 1.1f;
// A box with zero extent still counts as one metre, so the zoom never divides by zero.
constexpr float kMinFrameSize = 1.0f;        // metres
constexpr float kMinZoom = 0.5f;             // pixels per metre
constexpr float kMinSelectionSize = 2.0f;    // metres
constexpr float kMaxSelectionZoom = 120.0f;  // pixels per metre

struct Box {
  float minX, minY, maxX, maxY;
  void add(float x, float y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

// The box around the statics only, clipped to the room bounds; angles are ignored.
Box staticsBox(const kestu_roomdesc& room) {
  const float* b = room.bounds;
  // Seeded from the first static, which exists because edFrameRoom calls this only when
  // static_count is above zero.
  Box box{room.statics[0].pos.x, room.statics[0].pos.y, room.statics[0].pos.x, room.statics[0].pos.y};
  for (int i = 0; i < room.static_count; ++i) {
    const kestu_static_desc& s = room.statics[i];
    if (staticSegment(s)) {
      // A segment adds two points: its pos and the point stored in half.
      box.add(s.pos.x, s.pos.y);
      box.add(s.half.x, s.half.y);
      continue;
    }
    // A circle uses half.x as its radius; other shapes a square of the larger half-extent.
    float r = staticCircle(s) ? s.half.x : std::max(s.half.x, s.half.y);
    box.add(s.pos.x - r, s.pos.y - r);
    box.add(s.pos.x + r, s.pos.y + r);
  }
  // Clipping raises each minimum and lowers each maximum to the room bounds.
  return {std::max(b[0], box.minX), std::max(b[1], box.minY), std::min(b[2], box.maxX), std::min(b[3], box.maxY)};
}

}  // namespace

void edFrameRoom(EdView& view, const kestu_roomdesc& room) {
  Box box =
      room.static_count > 0 ? staticsBox(room) : Box{room.bounds[0], room.bounds[1], room.bounds[2], room.bounds[3]};
  float w = std::max(box.maxX - box.minX, kMinFrameSize);
  float h = std::max(box.maxY - box.minY, kMinFrameSize);
  // A canvas of 800 by 600 pixels and a box of 40 by 20 metres give min(800/44, 600/22), about
  // 18.2 pixels per metre; the zoom never goes below 0.5.
  view.zoom = std::max(kMinZoom, std::min(view.canvasW / (kFrameMargin * w), view.canvasH / (kFrameMargin * h)));
  view.camX = (box.minX + box.maxX) * 0.5f;
  view.camY = (box.minY + box.maxY) * 0.5f;
}

void edFrameSelection(EdView& view, const kestu_roomdesc& room, const std::vector<Ref>& selection) {
  if (selection.empty()) {
    edFrameRoom(view, room);
    return;
  }
  const AABB u = elemUnionBounds(room, selection);
  float w = std::max(u.maxX - u.minX, kMinSelectionSize);
  float h = std::max(u.maxY - u.minY, kMinSelectionSize);
  // Divided by twice the extent, so the selection spans at most half the canvas: a 2 by 2 metre
  // selection on 800 by 600 gives min(200, 150) = 150, clamped to 120.
  view.zoom = std::clamp(std::min(view.canvasW / (2.0f * w), view.canvasH / (2.0f * h)), kMinZoom, kMaxSelectionZoom);
  view.camX = (u.minX + u.maxX) * 0.5f;
  view.camY = (u.minY + u.maxY) * 0.5f;
}

// The origin is the pixel of world (0, 0); camY is added because world y grows up while pixels
// grow down. Canvas at (0, 0), 800 by 600, centre (10, 5), zoom 20: origin (200, 400).
kestu_camera edCamera(const EdView& view) {
  return {view.zoom, view.zoom, view.canvasX + view.canvasW * 0.5f - view.camX * view.zoom,
          view.canvasY + view.canvasH * 0.5f + view.camY * view.zoom};
}

// Inverts edCamera: with the origin (200, 400) and scale 20, pixel (400, 300) maps back to (10,
// 5).
void edScreenToWorld(const kestu_camera& cam, float px, float py, float& wx, float& wy) {
  wx = (px - cam.origin_x) / cam.scale_x;
  wy = (cam.origin_y - py) / cam.scale_y;
}

bool edInCanvas(const EdView& view, float px, float py) {
  return view.canvasX <= px && px < view.canvasX + view.canvasW && view.canvasY <= py &&
         py < view.canvasY + view.canvasH;
}

void edFrameRoom(EdView& view, const EdWorld& world) {
  // Nothing happens when edDoc finds no document, so the camera keeps its place.
  if (const Document* doc = edDoc(world)) edFrameRoom(view, doc->room);
}

void edFrameSelection(EdView& view, const EdWorld& world, const std::vector<Ref>& selection) {
  if (const Document* doc = edDoc(world)) edFrameSelection(view, doc->room, selection);
}
