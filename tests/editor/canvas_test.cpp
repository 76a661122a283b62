// The canvas: the pixels it draws under the editor's camera, and the mouse
// events it turns into panning, zooming, selecting, moving, placing and measuring.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <stdexcept>

#include "shell/devices.h"
#include "shell/mouse.h"
#include "editor/app/composition.h"
#include "editor/edit/commands.h"
#include "editor/tools/canvas_tool.h"
#include "editor/ui/canvas.h"
#include "draw/sdl/renderer.h"
#include "editor/view/framing.h"
#include "editor_test_support.h"

namespace {

using edtest::editorWith;
using edtest::emptyRoom;
using edtest::place;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A software renderer drawing into a surface of the canvas's size.
struct Target {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 400, 300, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ~Target() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  Rgb at(int x, int y) const {
    uint32_t p = static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
    return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
  }
};

TEST(Canvas, DrawsGridBoundsAndSelectionWhereTheCameraPutsThem) {
  auto room = emptyRoom();
  room->bounds[0] = -10.0f, room->bounds[1] = -5.0f, room->bounds[2] = 10.0f, room->bounds[3] = 8.0f;
  Ref box = place(*room, "wall", -5.0f, 3.0f);
  auto ed = editorWith(*room);
  ed->canvas.selection = {box};
  Target t;
  ASSERT_NE(t.renderer, nullptr) << SDL_GetError();
  edCanvasDraw(*ed, t.renderer);

  // Origin at (200, 150), 16 px/m, 0.5 m grid lines 8 px apart.
  const struct {
    int x, y;
    Rgb colour;
    const char* what;
  } cases[] = {
      {200, 250, {70, 70, 95}, "vertical axis"},
      {300, 150, {70, 70, 95}, "horizontal axis"},
      {280, 250, {44, 44, 62}, "5 m line"},
      {208, 250, {30, 30, 44}, "0.5 m line"},
      {40, 100, {128, 64, 64}, "left edge of the bounds"},
      {101, 100, {255, 217, 77}, "selection, 3 px left of the box"},
      {110, 83, {255, 217, 77}, "selection, 3 px above the box"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.at(c.x, c.y), c.colour) << c.what;
}

// Counts the lines drawn and gives up by throwing once there are more than
// its budget, so that a grid that never ends fails instead of hanging.
struct LineBudget final : kestu_renderer {
  int drawn = 0;
  int budget;
  explicit LineBudget(int b) : budget(b) {}
  void line(float, float, float, float) override {
    if (++drawn > budget) throw std::runtime_error("the grid goes on drawing");
  }
  void set_color(kestu_color) override {}
  void set_blend(kestu_blend) override {}
  void set_scale(float, float) override {}
  void clear() override {}
  void lines(const kpVec2*, int) override {}
  void fill_rect(kestu_rect) override {}
  void geometry(const kestu_vertex*, int, const int*, int) override {}
  void debug_text(float, float, const char*) override {}
};

// Lines are at least 8 px apart on the 400 by 300 canvas: near the origin
// that is a full grid; far from it the step no longer moves a line, and the
// grid ends after a few instead of spinning.
TEST(Canvas, FarFromTheOriginTheGridStillEnds) {
  auto room = emptyRoom();
  auto ed = editorWith(*room);
  const int most = 400 / 8 + 1 + 300 / 8 + 1 + 2;  // columns, rows and the two axes
  const struct { float x, y; } cameras[] = {{0.0f, 0.0f}, {1e9f, -1e9f}, {-3e38f, 3e38f}};
  for (const auto& c : cameras) {
    ed->view.camX = c.x;
    ed->view.camY = c.y;
    LineBudget r(most);
    EXPECT_NO_THROW(edDrawGrid(ed->view, r)) << c.x;
    EXPECT_GE(r.drawn, 2) << c.x;
  }
}

// ---- Mouse ----

// Events at window pixels; the origin is at (200, 150) and 1 m is 16 px.
struct Mouse {
  Editor& ed;
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  kestu_mouse_state pointer{};
  int lastX = 0, lastY = 0;
  explicit Mouse(Editor& e) : ed(e) {
    kestu_sdl_keyboard_inject(keys);
    kestu_sdl_mouse_inject(&pointer);
  }
  ~Mouse() {
    kestu_sdl_keyboard_inject(nullptr);
    kestu_sdl_mouse_inject(nullptr);
  }
  static int px(float wx) { return static_cast<int>(200.0f + wx * 16.0f); }
  static int py(float wy) { return static_cast<int>(150.0f - wy * 16.0f); }
  void button(Uint32 type, int x, int y, Uint8 b) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = b;
    ev.button.x = x;
    ev.button.y = y;
    edCanvasEvent(ed, ev);
  }
  void down(int x, int y, Uint8 b = SDL_BUTTON_LEFT) { move(x, y), button(SDL_MOUSEBUTTONDOWN, x, y, b); }
  void up(int x, int y, Uint8 b = SDL_BUTTON_LEFT) { move(x, y), button(SDL_MOUSEBUTTONUP, x, y, b); }
  void move(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    ev.motion.xrel = x - lastX;
    ev.motion.yrel = y - lastY;
    lastX = x, lastY = y;
    edCanvasEvent(ed, ev);
  }
  void click(int x, int y) { down(x, y), up(x, y); }
};

TEST(CanvasMouse, ClicksSelectAndDragsSnapTheOriginInOneStep) {
  auto room = emptyRoom();
  Ref box = place(*room, "wall", 1.2f, 1.0f);
  auto ed = editorWith(*room);
  Document& doc = ed->world.rooms[0].doc;
  Mouse m(*ed);

  // A press that moves 2 px is a click.
  m.down(219, 134);
  m.move(221, 134);
  m.up(221, 134);
  EXPECT_EQ(ed->canvas.selection, std::vector<Ref>{box});
  EXPECT_TRUE(doc.undo.empty());
  EXPECT_FLOAT_EQ(room->statics[0].pos.x, doc.room.statics[0].pos.x);

  // 3 px is a drag: the origin lands on the 0.5 m grid, one undo step.
  m.down(219, 134);
  m.move(222, 134);
  m.up(222, 134);
  EXPECT_FLOAT_EQ(doc.room.statics[0].pos.x, 1.5f);
  EXPECT_FLOAT_EQ(doc.room.statics[0].pos.y, 1.0f);
  EXPECT_EQ(doc.undo.size(), 1u);

  // Out and back to the press point: no step.
  m.down(225, 134);
  m.move(240, 120);
  m.move(225, 134);
  m.up(225, 134);
  EXPECT_FLOAT_EQ(doc.room.statics[0].pos.x, 1.5f);
  EXPECT_EQ(doc.undo.size(), 1u);
  EXPECT_FALSE(doc.dragging);

  // A click on empty space empties the selection.
  m.click(380, 20);
  EXPECT_TRUE(ed->canvas.selection.empty());
}

TEST(CanvasMouse, AHandleWithin8PixelsBeatsTheElementUnderIt) {
  auto room = emptyRoom();
  Ref box = place(*room, "crate", 1.5f, 1.0f);  // corner 2 at (2.5, 2): pixel (240, 118)
  auto ed = editorWith(*room);
  Mouse m(*ed);
  m.down(235, 123);  // inside the crate, 7.1 px from the corner
  EXPECT_EQ(ed->canvas.drag, kDragPressed) << "handles of unselected elements are never picked";
  m.up(235, 123);
  ASSERT_EQ(ed->canvas.selection, std::vector<Ref>{box});
  m.down(235, 123);
  EXPECT_EQ(ed->canvas.drag, kDragHandle);
  EXPECT_EQ(ed->canvas.dragHandle, 2);
  m.move(248, 110);  // the corner to (3, 2.5)
  m.up(248, 110);
  const kestu_dynamic_desc& d = ed->world.rooms[0].doc.room.dynamics[0];
  EXPECT_FLOAT_EQ(d.half.x, 1.25f);
  EXPECT_FLOAT_EQ(d.half.y, 1.25f);
}

TEST(CanvasMouse, PlacingAndMeasuring) {
  auto room = emptyRoom();
  auto ed = editorWith(*room);
  const kestu_roomdesc& r = ed->world.rooms[0].doc.room;
  Mouse m(*ed);
  const int crate = 7, segment = 6;
  ASSERT_STREQ(kindDefs()[crate].name, "crate");
  ASSERT_STREQ(kindDefs()[segment].name, "segment");

  edSetTool(ed->world, ed->canvas, kToolPlace, crate);
  m.click(Mouse::px(3.1f), Mouse::py(-2.1f));
  ASSERT_EQ(r.dynamic_count, 1);
  EXPECT_FLOAT_EQ(r.dynamics[0].pos.x, 3.0f);
  EXPECT_FLOAT_EQ(r.dynamics[0].pos.y, -2.0f);
  EXPECT_FLOAT_EQ(r.dynamics[0].half.x, 0.5f);
  EXPECT_FLOAT_EQ(r.dynamics[0].half.y, 0.5f);
  EXPECT_EQ(ed->canvas.selection, (std::vector<Ref>{{kCollDynamics, 0}}));

  edSetTool(ed->world, ed->canvas, kToolPlace, segment);
  const uint16_t statics = r.static_count;
  m.click(Mouse::px(3.0f), Mouse::py(-2.0f));
  ASSERT_EQ(r.static_count, statics + 1);
  EXPECT_FLOAT_EQ(r.statics[statics].pos.x, 3.0f);   // from
  EXPECT_FLOAT_EQ(r.statics[statics].half.x, 7.0f);  // to
  EXPECT_FLOAT_EQ(r.statics[statics].half.y, -2.0f);

  edSetTool(ed->world, ed->canvas, kToolMeasure, -1);
  m.down(Mouse::px(0.0f), Mouse::py(0.0f));
  m.move(Mouse::px(3.0f), Mouse::py(-4.0f));
  m.up(Mouse::px(3.0f), Mouse::py(-4.0f));
  EXPECT_TRUE(ed->canvas.measuring);
  EXPECT_EQ(edMeasureLabel(ed->canvas), "5.00 m  (dx 3.00, dy -4.00)");
  m.down(10, 10, SDL_BUTTON_RIGHT);
  EXPECT_EQ(ed->canvas.tool, kToolSelect);
  EXPECT_FALSE(ed->canvas.measuring);
}

TEST(CanvasMouse, SpaceWithLeftPansAndTheWheelZoomsAboutThePointer) {
  auto room = emptyRoom();
  place(*room, "crate", 0.0f, 0.0f);
  auto ed = editorWith(*room);
  Mouse m(*ed);
  m.keys[SDL_SCANCODE_SPACE] = 1;
  m.down(200, 150);
  EXPECT_TRUE(ed->canvas.panning);
  EXPECT_TRUE(ed->canvas.selection.empty());
  m.move(216, 134);
  EXPECT_FLOAT_EQ(ed->view.camX, -1.0f);
  EXPECT_FLOAT_EQ(ed->view.camY, -1.0f);
  m.up(216, 134, SDL_BUTTON_RIGHT);
  EXPECT_TRUE(ed->canvas.panning) << "a right release does not end a pan";
  m.up(216, 134);
  EXPECT_FALSE(ed->canvas.panning);
  m.keys[SDL_SCANCODE_SPACE] = 0;

  m.pointer = {300, 100, 0};
  const kestu_camera before = edCamera(ed->view);
  float wx0, wy0;
  edScreenToWorld(before, 300.0f, 100.0f, wx0, wy0);
  SDL_Event ev{};
  ev.type = SDL_MOUSEWHEEL;
  ev.wheel.y = 1;
  ev.wheel.preciseY = 1.0f;
  edCanvasEvent(*ed, ev);
  EXPECT_FLOAT_EQ(ed->view.zoom, 18.4f);
  float wx1, wy1;
  edScreenToWorld(edCamera(ed->view), 300.0f, 100.0f, wx1, wy1);
  EXPECT_NEAR(wx1, wx0, 1e-4f);
  EXPECT_NEAR(wy1, wy0, 1e-4f);

  m.pointer = {500, 100, 0};  // over a panel beside the canvas
  edCanvasEvent(*ed, ev);
  EXPECT_FLOAT_EQ(ed->view.zoom, 18.4f);
}

}  // namespace
