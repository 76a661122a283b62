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
