// A 1280x720 window with SDL2's software renderer under the dummy video
// driver, so pixel tests run without a display and see real pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "draw/sdl/sdl_renderer.h"

namespace draw_test {

// Owns the window, the SDL renderer and the backend wrapper around it. SetUp builds them in that
// order and TearDown releases them in reverse.
class HeadlessTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  void SetUp() override {
    // Both the driver choice and the hint must come before SDL_Init and renderer creation to take
    // effect.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_CreateWindowAndRenderer(kWidth, kHeight, 0, &window_, &sdl_), 0) << SDL_GetError();
    renderer_ = std::make_unique<kestu_sdl_renderer>(sdl_);
  }

  void TearDown() override {
    // The wrapper holds sdl_, so it is destroyed before that renderer.
    renderer_.reset();
    if (sdl_) SDL_DestroyRenderer(sdl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  kestu_renderer* renderer() { return renderer_.get(); }
  SDL_Renderer* sdl() { return sdl_; }

  // Blending is turned off, and it stays off for later draws unless a test sets it again.
  void clear(kestu_color color) {
    renderer_->set_blend(kestu_blend::none);
    renderer_->set_color(color);
    renderer_->clear();
  }

  kestu_pixels read() {
    kestu_pixels pixels;
    // Failures are EXPECTs, so a test still gets whatever pixels came back and reports its own
    // mismatches too.
    EXPECT_TRUE(kestu_sdl_read_pixels(sdl_, &pixels)) << SDL_GetError();
    EXPECT_EQ(pixels.width, kWidth);
    EXPECT_EQ(pixels.height, kHeight);
    return pixels;
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* sdl_ = nullptr;
  std::unique_ptr<kestu_sdl_renderer> renderer_;
};

}  // namespace draw_test
