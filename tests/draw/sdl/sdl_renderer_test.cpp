// Tests of the SDL2 backend's own work over SDL: what it hands to SDL must
// be safe for SDL's software renderer whatever coordinates come in.
#include <gtest/gtest.h>

#include <limits>

#include "tests/draw/sdl/headless.h"

namespace {

using namespace draw_test;

using SdlRendererTest = HeadlessTest;

// A room bound at 1e9 m under a close zoom lands 2.5e10 pixels away; SDL's
// clipped software lines and rectangles wrap such coordinates to int and
// crash. The visible parts must still be drawn where they belong, with the
// slope of a line kept, and non-finite shapes are skipped.
TEST_F(SdlRendererTest, FarAndNonFiniteCoordinatesUnderAClipRectangle) {
  const float far = 2.5e10f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  clear({0.0f, 0.0f, 0.0f, 1.0f});
  const SDL_Rect clip = {256, 19, 1000, 700};
  SDL_RenderSetClipRect(sdl(), &clip);
  kestu_renderer* r = renderer();
  r->set_color({1.0f, 1.0f, 1.0f, 1.0f});
  r->line(500.0f, -far, 500.0f, far);
  r->line(0.0f, 0.0f, far, far);
  const kpVec2 strip[] = {{300.0f, -far}, {1000.0f, -far}, {1000.0f, 600.0f}, {300.0f, 600.0f}, {300.0f, -far}};
  r->lines(strip, 5);
  r->fill_rect({700.0f, -far, 20.0f, 2.0f * far});
  r->line(nan, 10.0f, 600.0f, 10.0f);
  r->line(600.0f, 50.0f, inf, 50.0f);
  r->fill_rect({800.0f, 100.0f, inf, 20.0f});
  r->debug_text(far, far, "far");
  SDL_RenderSetClipRect(sdl(), nullptr);
  const kestu_pixels pixels = read();

  const kestu_rgba white = {255, 255, 255, 255};
  const kestu_rgba black = {0, 0, 0, 255};
  struct Case {
    int x, y;
    kestu_rgba want;
  } cases[] = {
      {500, 300, white},   // vertical line
      {500, 10, black},    // above the clip rectangle
      {400, 400, white},   // the diagonal, still at 45 degrees
      {1000, 300, white},  // strip's right side
      {600, 600, white},   // strip's bottom
      {300, 100, white},   // strip's left side
      {710, 650, white},   // tall rectangle
      {900, 110, black},   // rectangle of infinite width
      {900, 50, black},    // line to infinity
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixels.at(c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

}  // namespace
