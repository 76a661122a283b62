// The programs' side of the SDL adapter: starting and ending SDL, the window
// with its renderer from opening to closing (sizes, title, present, text
// input), the preference directory and saving a read-back frame as BMP. A
// program calls SDL directly only in its event loop; input state and the
// clock have their own headers (shell/devices.h, shell/clock.h) because tests
// replace them.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "draw/sdl/sdl_renderer.h"

// Starts video and gamepads for the client. With mouse_touch the mouse also
// produces finger events. Gamepad buttons are read by position, not by label,
// so a pad whose face labels are swapped still jumps with the lower button.
// False on failure, with SDL_GetError telling why.
bool kestu_sdl_start(bool mouse_touch);

// Starts video alone, for a program without gamepads (the editor); false on
// failure, with SDL_GetError telling why.
bool kestu_sdl_start_video();

// SDL leaves the interrupt and terminate signals to the program, which then
// handles them itself; called before SDL starts.
void kestu_sdl_leave_signals();

// Ends SDL, after the window is closed. Also right after a failed start.
void kestu_sdl_stop();

// Why the last SDL call failed.
const char* kestu_sdl_error();

// The window a program opens and how it draws into it.
struct kestu_window_spec {
  const char* title;
  int width;
  int height;
  bool resizable;
  bool centred;       // placed in the middle of the display, else where the system puts it
  bool high_density;  // the renderer may have more pixels than the window on a dense display
  bool software;      // the software renderer, the same on every machine (unattended runs)
  bool vsync;         // asks for presents paced by the display
};

// The window with its renderer; false (both outputs null) on failure, with
// SDL_GetError telling why. vsync_on (may be null) tells whether presents are
// paced by the display: with a spec that asks for it, when the renderer took it.
bool kestu_sdl_window(const kestu_window_spec* spec, SDL_Window** window, SDL_Renderer** renderer,
                      bool* vsync_on = nullptr);

// Closes what kestu_sdl_window opened, the renderer before its window, and
// nulls both; null handles are ignored, so it may be called more than once.
void kestu_sdl_window_close(SDL_Window** window, SDL_Renderer** renderer);

// The window's size in screen units; with a dense display the renderer's
// output may have more pixels.
void kestu_sdl_window_size(SDL_Window* window, int* width, int* height);
void kestu_sdl_output_size(SDL_Renderer* renderer, int* width, int* height);
// The id that the window's SDL_WINDOWEVENTs carry.
uint32_t kestu_sdl_window_id(SDL_Window* window);
void kestu_sdl_window_title(SDL_Window* window, const char* title);
// Limits drawing to a rectangle of the renderer's output; null lifts the limit.
void kestu_sdl_clip(SDL_Renderer* renderer, const SDL_Rect* rect);
// Shows the frame drawn since the last present.
void kestu_sdl_present(SDL_Renderer* renderer);
// Text input events on or off; on, a platform may show its on-screen keyboard.
void kestu_sdl_text_input(bool on);

// The per-user writable folder of the organisation and application, with its
// trailing separator, created when missing. False when there is none or it
// does not fit the buffer (the buffer then holds the empty text).
bool kestu_sdl_pref_path(const char* organisation, const char* application, char* out, size_t size);

// Writes the pixels as a 32-bit BMP, whole, through the platform's door for
// a file the user names (plat_file_write_named: a file there is replaced
// only once the new one is complete). False when it was not written, with
// *error_number (when given) the system's error number of the step that
// failed; 0 when the picture could not be made (SDL_GetError then says why).
bool kestu_sdl_save_bmp(const kestu_pixels* pixels, const char* path, int* error_number = nullptr);
// A program's --shot: reads the frame drawn since the last present back and
// saves it as above. Empty when saved, else why not, for "cannot save shot
// PATH: REASON": the system's words for the failed step, or SDL's.
std::string kestu_sdl_save_shot(SDL_Renderer* renderer, const char* path);

// True when SDL fell back to its "offscreen" driver though nobody asked for
// it (no SDL_VIDEODRIVER): the program would run where nobody sees it.
bool kestu_sdl_display_missing();
inline constexpr char KESTU_NO_DISPLAY[] = "no display: set DISPLAY, or SDL_VIDEODRIVER=dummy with --shot";
// True when the video driver shows windows to someone: not "dummy" or
// "offscreen", asked for or not. False before the video subsystem started.
bool kestu_sdl_display_shown();

// The first window's size: the wanted size when the area holds it (or the
// area is unknown: a side of 0 or less), else the area, so that no part of
// the window starts off the screen.
void kestu_window_fit(int want_w, int want_h, int area_w, int area_h, int* w, int* h);

// As kestu_sdl_window, but on a display that shows windows to someone (not
// "dummy" or "offscreen") and whose usable area (without task bars) does not
// hold the spec's size, the window takes that area, at its corner.
bool kestu_sdl_window_fitted(const kestu_window_spec* spec, SDL_Window** window, SDL_Renderer** renderer,
                             bool* vsync_on = nullptr);
