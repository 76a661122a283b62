#include "shell/window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool kestu_sdl_start(bool mouse_touch) {
  if (mouse_touch) SDL_SetHint("SDL_MOUSE_TOUCH_EVENTS", "1");
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0;
}

bool kestu_sdl_start_video() { return SDL_Init(SDL_INIT_VIDEO) == 0; }

void kestu_sdl_leave_signals() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

void kestu_sdl_stop() { SDL_Quit(); }

const char* kestu_sdl_error() { return SDL_GetError(); }

bool kestu_sdl_window(const kestu_window_spec* spec, SDL_Window** window, SDL_Renderer** renderer, bool* vsync_on) {
  *window = nullptr;
  *renderer = nullptr;
  if (vsync_on) *vsync_on = false;
  Uint32 flags = 0;
  if (spec->resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (spec->high_density) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  const int place = spec->centred ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
  *window = SDL_CreateWindow(spec->title, place, place, spec->width, spec->height, flags);
  if (!*window) return false;
  *renderer = SDL_CreateRenderer(*window, -1, spec->software ? SDL_RENDERER_SOFTWARE : 0);
  if (!*renderer) {
    SDL_DestroyWindow(*window);
    *window = nullptr;
    return false;
  }
  const bool vsync = spec->vsync && SDL_RenderSetVSync(*renderer, 1) == 0;
  if (vsync_on) *vsync_on = vsync;
  return true;
}

void kestu_sdl_window_close(SDL_Window** window, SDL_Renderer** renderer) {
  if (*renderer) SDL_DestroyRenderer(*renderer);
  if (*window) SDL_DestroyWindow(*window);
  *renderer = nullptr;
  *window = nullptr;
}

void kestu_sdl_window_size(SDL_Window* window, int* width, int* height) { SDL_GetWindowSize(window, width, height); }

void kestu_sdl_output_size(SDL_Renderer* renderer, int* width, int* height) {
  SDL_GetRendererOutputSize(renderer, width, height);
}

uint32_t kestu_sdl_window_id(SDL_Window* window) { return SDL_GetWindowID(window); }

void kestu_sdl_window_title(SDL_Window* window, const char* title) { SDL_SetWindowTitle(window, title); }

void kestu_sdl_clip(SDL_Renderer* renderer, const SDL_Rect* rect) { SDL_RenderSetClipRect(renderer, rect); }

void kestu_sdl_present(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

void kestu_sdl_text_input(bool on) {
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

bool kestu_sdl_pref_path(const char* organisation, const char* application, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  char* path = SDL_GetPrefPath(organisation, application);
  if (!path) return false;
  const size_t length = std::strlen(path);
  const bool fits = length < size;
  if (fits) std::memcpy(out, path, length + 1);
  SDL_free(path);
  return fits;
}

bool kestu_sdl_save_bmp(const kestu_pixels* pixels, const char* path, int* error_number) {
  if (error_number) *error_number = 0;
  if (pixels->width <= 0 || pixels->height <= 0) return false;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels->argb.data()), pixels->width, pixels->height, 32,
                                         pixels->width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  // The file is opened and closed here, not by SDL, so that a failure keeps
  // the system's reason: a folder that is missing, a disk that is full.
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    if (error_number) *error_number = errno;
    SDL_FreeSurface(surface);
    return false;
  }
  SDL_RWops* out = SDL_RWFromFP(file, SDL_FALSE);
  errno = 0;
  bool saved = out && SDL_SaveBMP_RW(surface, out, 0) == 0;
  int failed_with = saved ? 0 : errno;
  if (out) SDL_RWclose(out);  // frees the stream; the file stays open
  // Buffered bytes reach the file at the close, which a full disk refuses.
  if (std::fclose(file) != 0 && saved) {
    saved = false;
    failed_with = errno;
  }
  SDL_FreeSurface(surface);
  if (!saved && error_number) *error_number = failed_with;
  return saved;
}

bool kestu_sdl_display_missing() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint("SDL_VIDEODRIVER");  // the hint or the environment
  return driver && std::strcmp(driver, "offscreen") == 0 && !(asked && asked[0]);
}

bool kestu_sdl_display_shown() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

void kestu_window_fit(int want_w, int want_h, int area_w, int area_h, int* w, int* h) {
  const bool holds = area_w <= 0 || area_h <= 0 || (want_w <= area_w && want_h <= area_h);
  *w = holds ? want_w : area_w;
  *h = holds ? want_h : area_h;
}

bool kestu_sdl_window_fitted(const kestu_window_spec* spec, SDL_Window** window, SDL_Renderer** renderer,
                             bool* vsync_on) {
  SDL_Rect area{};
  if (!kestu_sdl_display_shown() || SDL_GetDisplayUsableBounds(0, &area) != 0)
    return kestu_sdl_window(spec, window, renderer, vsync_on);
  kestu_window_spec fitted = *spec;
  kestu_window_fit(spec->width, spec->height, area.w, area.h, &fitted.width, &fitted.height);
  if (!kestu_sdl_window(&fitted, window, renderer, vsync_on)) return false;
  if (fitted.width != spec->width || fitted.height != spec->height) SDL_SetWindowPosition(*window, area.x, area.y);
  return true;
}
