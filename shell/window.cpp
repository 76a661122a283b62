#include "shell/window.h"

#include <cstring>

bool kestu_sdl_start(bool mouse_touch) {
  if (mouse_touch) SDL_SetHint("SDL_MOUSE_TOUCH_EVENTS", "1");
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0;
}

bool kestu_sdl_window(const char* title, int width, int height, bool resizable, SDL_Window** window,
                      SDL_Renderer** renderer) {
  *window = nullptr;
  *renderer = nullptr;
  const Uint32 flags = resizable ? SDL_WINDOW_RESIZABLE : 0;
  if (SDL_CreateWindowAndRenderer(width, height, flags, window, renderer) != 0) {
    if (*renderer) SDL_DestroyRenderer(*renderer);
    if (*window) SDL_DestroyWindow(*window);
    *window = nullptr;
    *renderer = nullptr;
    return false;
  }
  SDL_SetWindowTitle(*window, title);
  return true;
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

bool kestu_sdl_save_bmp(const kestu_pixels* pixels, const char* path) {
  if (pixels->width <= 0 || pixels->height <= 0) return false;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels->argb.data()), pixels->width, pixels->height, 32,
                                         pixels->width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  const bool saved = SDL_SaveBMP(surface, path) == 0;
  SDL_FreeSurface(surface);
  return saved;
}
