// The fixed window layout that stands in for a dock space.
#include "editor/ui/shell.h"

#include <algorithm>

namespace {

constexpr float kLeftRatio = 0.16f;
constexpr float kRightRatio = 0.24f;
constexpr float kBottomRatio = 0.18f;
constexpr float kRoomsRatio = 0.30f;
constexpr float kOutlineRatio = 0.45f;
constexpr float kMapW = 960.0f, kMapH = 600.0f;
// A saved layout holds whole pixels: a panel this far past the edge of the work area still fits.
constexpr float kFitSlack = 1.0f;

// Maps [lo, hi] into [start, start + length] on one axis: scaled down when
// longer, moved in when outside. False when it lies inside already.
bool fitAxis(float lo, float hi, float start, float length, float& scale, float& to) {
  scale = 1.0f;
  to = lo;
  if (lo >= start - kFitSlack && hi <= start + length + kFitSlack) return false;
  if (hi - lo > length) scale = length / (hi - lo);
  to = std::clamp(lo, start, start + length - (hi - lo) * scale);
  return true;
}

}  // namespace

EdLayout edLayout(float x, float y, float w, float h) {
  EdLayout l;
  const float left = w * kLeftRatio;
  const float right = (w - left) * kRightRatio;
  const float middle = w - left - right;
  const float bottom = h * kBottomRatio;
  const float roomsH = h * kRoomsRatio, outlineH = h * kOutlineRatio;
  l.palette = {x, y, left, h - roomsH};
  l.rooms = {x, y + h - roomsH, left, roomsH};
  l.inspector = {x + left + middle, y, right, h - outlineH};
  l.outline = {x + left + middle, y + h - outlineH, right, outlineH};
  l.bottom = {x + left, y + h - bottom, middle, bottom};
  l.canvas = {x + left, y, middle, h - bottom};
  return l;
}

EdRect edMapRect(const EdRect& canvas) {
  const float w = std::min(kMapW, canvas.w), h = std::min(kMapH, canvas.h);
  return {canvas.x + (canvas.w - w) * 0.5f, canvas.y + (canvas.h - h) * 0.5f, w, h};
}

void edPlace(const EdRect& r, int cond) {
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y), cond);
  ImGui::SetNextWindowSize(ImVec2(r.w, r.h), cond);
}

bool edFitRestored(EdRect (&panels)[5], const EdRect& work) {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  bool any = false;
  for (const EdRect& p : panels) {
    if (p.w <= 0.0f) continue;
    x0 = any ? std::min(x0, p.x) : p.x;
    y0 = any ? std::min(y0, p.y) : p.y;
    x1 = any ? std::max(x1, p.x + p.w) : p.x + p.w;
    y1 = any ? std::max(y1, p.y + p.h) : p.y + p.h;
    any = true;
  }
  if (!any) return false;
  float sx, tx, sy, ty;
  const bool fitX = fitAxis(x0, x1, work.x, work.w, sx, tx);
  const bool fitY = fitAxis(y0, y1, work.y, work.h, sy, ty);
  if (!fitX && !fitY) return false;
  for (EdRect& p : panels) {
    if (p.w <= 0.0f) continue;
    p = {tx + (p.x - x0) * sx, ty + (p.y - y0) * sy, p.w * sx, p.h * sy};
  }
  return true;
}
