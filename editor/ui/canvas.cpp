/*
 * Turns each SDL mouse event into a pan, a zoom about the pointer or canvas tool input, and draws
 * the grid, the room bounds and the room contents each frame. edCanvasEvent maps the event
 * position to world coordinates with the view's camera. motion, buttonDown and buttonUp then
 * choose between panning, play mode and edToolMouse. The panning flag in the canvas tool state is
 * set by a middle press, or a left press with space held, and cleared by the matching release;
 * while it is set, motion only moves the camera. Drawing clips to the canvas rectangle and removes
 * the clip at the end.
 */
#include "editor/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "draw/kestu_draw.h"
#include "editor/app/composition.h"
#include "shell/devices.h"
#include "shell/mouse.h"
#include "shell/window.h"
#include "editor/editor.h"
#include "editor/play/play_mode.h"
#include "editor/tools/canvas_tool.h"
#include "editor/view/framing.h"

namespace {

// Zoom is in pixels per world unit, since pixel deltas are divided by it to get world deltas;
// every wheel result is clamped into this range.
constexpr float kMinZoom = 0.5f;
constexpr float kMaxZoom = 400.0f;
// Each wheel notch multiplies the zoom by this, and a fractional preciseY gives a fractional
// power.
constexpr float kWheelFactor = 1.15f;
constexpr float kMinGridPixels = 8.0f;  // drawn grid lines are at least this far apart
constexpr float kMajorEvery = 5.0f;     // metres between major lines

// Converts 0-255 channels to the renderer's 0-1 floats, fully opaque.
constexpr kestu_color rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }
constexpr kestu_color kMinorLine = rgb(30, 30, 44);
constexpr kestu_color kMajorLine = rgb(44, 44, 62);
constexpr kestu_color kAxis = rgb(70, 70, 95);
constexpr kestu_color kBoundsLine{0.5f, 0.25f, 0.25f, 1.0f};

bool playing(const Editor& ed) { return ed.play.room != nullptr; }

// Accepts a remainder near 0 or near kMajorEvery, so a line that lands just short of a multiple
// still counts; the tolerance is one hundredth of the step. With s = 1, position 9.995 gives r =
// 4.995, |r - 5| = 0.005 < 0.01, so it is major.
bool majorLine(float position, float s) {
  float r = std::fmod(position, kMajorEvery);
  return std::fabs(r) < s * 0.01f || std::fabs(r - kMajorEvery) < s * 0.01f;
}

// Records the pointer first, so hover and the tool state see the latest position even while
// panning. Panning moves the camera by the pixel delta over the zoom, with y reversed because
// screen y grows downward: at zoom 20, xrel 40 moves camX by -2.
void motion(Editor& ed, const SDL_Event& ev, float wx, float wy) {
  ed.canvas.mouseInCanvas = edInCanvas(ed.view, static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
  ed.canvas.mouseX = wx;
  ed.canvas.mouseY = wy;
  if (ed.canvas.panning) {
    ed.view.camX -= static_cast<float>(ev.motion.xrel) / ed.view.zoom;
    ed.view.camY += static_cast<float>(ev.motion.yrel) / ed.view.zoom;
    return;
  }
  if (playing(ed)) {
    ed.canvas.hover = Ref{};
    return;
  }
  // A press in progress keeps following the pointer outside the canvas.
  if (ed.canvas.mouseInCanvas || ed.canvas.drag != kDragNone) {
    edToolMouse(ed.world, ed.canvas, ed.view, ed.status, ev, wx, wy);
  } else {
    ed.canvas.hover = Ref{};
  }
}

// A press outside the canvas is dropped entirely, so neither a pan nor a tool press can start
// there. The space key is read from the live keyboard state at the moment of the press.
void buttonDown(Editor& ed, const SDL_Event& ev, float wx, float wy) {
  if (!edInCanvas(ed.view, static_cast<float>(ev.button.x), static_cast<float>(ev.button.y))) return;
  const bool space = kestu_sdl_keyboard()[SDL_SCANCODE_SPACE] != 0;
  if (ev.button.button == SDL_BUTTON_MIDDLE || (ev.button.button == SDL_BUTTON_LEFT && space)) {
    ed.canvas.panning = true;
    return;
  }
  if (playing(ed)) return;
  edToolMouse(ed.world, ed.canvas, ed.view, ed.status, ev, wx, wy);
}

// A release is not checked against the canvas rectangle or play mode, so a press that left the
// canvas still ends in the tool. A left or middle release that ends a pan is not passed on to the
// tool.
void buttonUp(Editor& ed, const SDL_Event& ev, float wx, float wy) {
  if (ed.canvas.panning && (ev.button.button == SDL_BUTTON_LEFT || ev.button.button == SDL_BUTTON_MIDDLE)) {
    ed.canvas.panning = false;
    return;
  }
  edToolMouse(ed.world, ed.canvas, ed.view, ed.status, ev, wx, wy);
}

// The position comes from the live mouse state because the wheel event carries none; a wheel
// turned outside the canvas is ignored.
void wheel(Editor& ed, const SDL_Event& ev, const kestu_camera& cam) {
  const kestu_mouse_state m = kestu_sdl_mouse();
  const float px = static_cast<float>(m.x), py = static_cast<float>(m.y);
  if (!edInCanvas(ed.view, px, py)) return;
  const float factor = static_cast<float>(std::pow(static_cast<double>(kWheelFactor), double{ev.wheel.preciseY}));
  const float z = std::clamp(ed.view.zoom * factor, kMinZoom, kMaxZoom);
  // The world point under the pointer stays under it.
  const float cx = ed.view.canvasX + ed.view.canvasW * 0.5f, cy = ed.view.canvasY + ed.view.canvasH * 0.5f;
  // (px - origin_x) / zoom is the world x under the pointer at the old zoom. The new camX puts
  // that point (px - cx) / z from the canvas centre at the new zoom, so it stays under the
  // pointer. y is the same with the axis reversed.
  ed.view.camX = (px - cam.origin_x) / ed.view.zoom - (px - cx) / z;
  ed.view.camY = (cam.origin_y - py) / ed.view.zoom + (py - cy) / z;
  ed.view.zoom = z;
}

}  // namespace

// The camera is built once, before the event changes the view, so the world point is computed with
// the camera as it was before this event's pan or zoom.
void edCanvasEvent(Editor& ed, const SDL_Event& ev) {
  const kestu_camera cam = edCamera(ed.view);
  float wx = 0.0f, wy = 0.0f;
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      edScreenToWorld(cam, static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y), wx, wy);
      motion(ed, ev, wx, wy);
      break;
    case SDL_MOUSEBUTTONDOWN:
      edScreenToWorld(cam, static_cast<float>(ev.button.x), static_cast<float>(ev.button.y), wx, wy);
      buttonDown(ed, ev, wx, wy);
      break;
    case SDL_MOUSEBUTTONUP:
      edScreenToWorld(cam, static_cast<float>(ev.button.x), static_cast<float>(ev.button.y), wx, wy);
      buttonUp(ed, ev, wx, wy);
      break;
    case SDL_MOUSEWHEEL:
      wheel(ed, ev, cam);
      break;
    default:
      break;
  }
}

// A step that is zero, negative or NaN draws nothing, since !(s > 0) rejects all three. The step
// grows fivefold until lines are at least kMinGridPixels apart: a step of 0.1 at zoom 20 gives 2
// px, so it becomes 0.5, which gives 10 px.
void edDrawGrid(const EdView& view, kestu_renderer& r) {
  const kestu_camera cam = edCamera(view);
  float s = view.gridStep;
  if (!(s > 0.0f)) return;
  while (s * view.zoom < kMinGridPixels) s = s * 5.0f;
  // The visible world range, found by inverting sx = origin_x + x * zoom at the canvas edges; for
  // y the inversion of sy = origin_y - y * zoom swaps which edge is top.
  const float x0 = (view.canvasX - cam.origin_x) / view.zoom;
  const float x1 = (view.canvasX + view.canvasW - cam.origin_x) / view.zoom;
  const float bottom = (cam.origin_y - view.canvasY - view.canvasH) / view.zoom;
  const float top = (cam.origin_y - view.canvasY) / view.zoom;
  const float left = view.canvasX, right = view.canvasX + view.canvasW;
  const float upper = view.canvasY, lower = view.canvasY + view.canvasH;
  // Lines advance by adding s; far from the origin that addition stops
  // moving the line, and the loop ends there instead of spinning.
  for (float x = std::floor(x0 / s) * s; x <= x1;) {
    r.set_color(majorLine(x, s) ? kMajorLine : kMinorLine);
    const float sx = cam.origin_x + x * view.zoom;
    r.line(sx, upper, sx, lower);
    const float next = x + s;
    if (next == x) break;
    x = next;
  }
  for (float y = std::floor(bottom / s) * s; y <= top;) {
    r.set_color(majorLine(y, s) ? kMajorLine : kMinorLine);
    const float sy = cam.origin_y - y * view.zoom;
    r.line(left, sy, right, sy);
    const float next = y + s;
    if (next == y) break;
    y = next;
  }
  // The axes are drawn after the grid so they lie over it.
  r.set_color(kAxis);
  r.line(cam.origin_x, upper, cam.origin_x, lower);
  r.line(left, cam.origin_y, right, cam.origin_y);
}

// The clip is set before anything is drawn, and removed at the end. The order is grid, then
// bounds, then either the running room or the editable description with the spawn and tool
// overlay.
void edCanvasDraw(Editor& ed, SDL_Renderer* renderer) {
  SDL_Rect clip{static_cast<int>(ed.view.canvasX), static_cast<int>(ed.view.canvasY), static_cast<int>(ed.view.canvasW),
                static_cast<int>(ed.view.canvasH)};
  kestu_sdl_clip(renderer, &clip);
  kestu_sdl_renderer r(renderer);
  r.set_blend(kestu_blend::blend);
  if (ed.view.showGrid) edDrawGrid(ed.view, r);
  EdRoom* room = edCurrent(ed.world);
  if (room && room->loaded) {
    const kestu_camera cam = edCamera(ed.view);
    const kestu_roomdesc& desc = room->doc.room;
    const float* b = desc.bounds;
    // bounds holds two opposite corners, and the box is given as centre and half extents: bounds
    // {-10, 0, 10, 6} gives centre (0, 3) and half extents (10, 3).
    kestu_draw_box(&r, &cam, (b[0] + b[2]) * 0.5f, (b[1] + b[3]) * 0.5f, (b[2] - b[0]) * 0.5f, (b[3] - b[1]) * 0.5f,
                   1.0f, 0.0f, kNone, kBoundsLine);
    if (playing(ed)) {
      kestu_draw_desc(&r, &cam, &desc, false, ed.play.door);
      edPlayDraw(ed.play, ed.view, r, cam);
    } else {
      kestu_draw_desc(&r, &cam, &desc, true, -1);
      kestu_draw_spawn(&r, &cam, &desc);
      edToolDrawOverlay(ed.world, ed.canvas, ed.view, r);
    }
  }
  // Clearing the clip keeps later window drawing from being confined to the canvas.
  kestu_sdl_clip(renderer, nullptr);
}
