// Tests of the window's life in the shell: a program's teardown paths may
// close it more than once (a failed start, then the stop), so closing must
// leave nothing to destroy twice.
#include "shell/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WindowTest, ClosingTwiceAndEndingSdlAfterIsSafe) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(kestu_sdl_start_video()) << kestu_sdl_error();
  const kestu_window_spec spec = {"test", 64, 48, false, false, false, true, false};
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ASSERT_TRUE(kestu_sdl_window(&spec, &window, &renderer)) << kestu_sdl_error();
  int w = 0, h = 0;
  kestu_sdl_window_size(window, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  kestu_sdl_output_size(renderer, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  kestu_sdl_window_close(&window, &renderer);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(renderer, nullptr);
  kestu_sdl_window_close(&window, &renderer);
  kestu_sdl_stop();
}

}  // namespace
