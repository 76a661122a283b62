/*
 * Wraps SDL's start, window, renderer and shutdown calls for the programs, and saves pictures as
 * BMP. kestu_sdl_window makes the window and renderer together, and kestu_sdl_window_close tears
 * them down together, renderer first. kestu_sdl_window_fitted shrinks the size to the display's
 * usable area before calling kestu_sdl_window. Saving a shot reads the frame back, encodes it
 * whole into memory through a custom SDL stream, then hands the bytes to the platform's named-file
 * write.
 */
#include "shell/window.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files.h"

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
  // Outputs are cleared first, so every failure path leaves both handles null and vsync reported
  // off.
  if (vsync_on) *vsync_on = false;
  Uint32 flags = 0;
  if (spec->resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (spec->high_density) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  const int place = spec->centred ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
  *window = SDL_CreateWindow(spec->title, place, place, spec->width, spec->height, flags);
  if (!*window) return false;
  *renderer = SDL_CreateRenderer(*window, -1, spec->software ? SDL_RENDERER_SOFTWARE : 0);
  // A window without a renderer is destroyed, so the caller never gets one handle without the
  // other.
  if (!*renderer) {
    SDL_DestroyWindow(*window);
    *window = nullptr;
    return false;
  }
  // Vsync is reported only when the spec asks for it and SDL accepts it; a refusal still leaves
  // the window usable.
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
  // With size 0 not even the terminator fits, so out is left untouched.
  if (size == 0) return false;
  out[0] = '\0';
  char* path = SDL_GetPrefPath(organisation, application);
  if (!path) return false;
  const size_t length = std::strlen(path);
  // The terminator needs room: a 10-character path needs a size of 11 or more, and length + 1
  // below copies it too.
  const bool fits = length < size;
  if (fits) std::memcpy(out, path, length + 1);
  // Freed on both outcomes.
  SDL_free(path);
  return fits;
}

namespace {

// An SDL stream that collects what is written into memory, so that a picture
// is made whole before a byte of it reaches the file. SDL seeks back to patch
// the header's sizes, so writes may land anywhere in what is already there.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  // The next write position. A seek may put it past bytes.size(); the next write then zero-fills
  // the gap by resizing.
  size_t at = 0;
};

MemoryStream* stream_of(SDL_RWops* rw) { return static_cast<MemoryStream*>(rw->hidden.unknown.data1); }

Sint64 SDLCALL stream_size(SDL_RWops* rw) { return static_cast<Sint64>(stream_of(rw)->bytes.size()); }

Sint64 SDLCALL stream_seek(SDL_RWops* rw, Sint64 offset, int whence) {
  MemoryStream* m = stream_of(rw);
  Sint64 base = 0;
  if (whence == RW_SEEK_CUR) base = static_cast<Sint64>(m->at);
  if (whence == RW_SEEK_END) base = static_cast<Sint64>(m->bytes.size());
  const Sint64 to = base + offset;
  // A target before 0 is refused with SDL_SetError's -1; a target past the end is allowed.
  // Example: at 54 of 100 bytes, seek(-4, RW_SEEK_CUR) gives 50.
  if (to < 0) return SDL_SetError("seek before the start of the picture");
  m->at = static_cast<size_t>(to);
  return to;
}

size_t SDLCALL stream_read(SDL_RWops*, void*, size_t, size_t) { return 0; }

size_t SDLCALL stream_write(SDL_RWops* rw, const void* from, size_t size, size_t count) {
  MemoryStream* m = stream_of(rw);
  // Refuses a zero size and a product that would overflow size_t, reporting 0 items written.
  if (size == 0 || count > SIZE_MAX / size) return 0;
  const size_t length = size * count;
  // Grows only when the write passes the end, so a header patch after a back-seek overwrites in
  // place. Example: 100 bytes, at 2, writing 4 leaves the size at 100.
  if (m->bytes.size() < m->at + length) m->bytes.resize(m->at + length);
  std::memcpy(m->bytes.data() + m->at, from, length);
  m->at += length;
  return count;
}

int SDLCALL stream_close(SDL_RWops* rw) {
  // Frees only the SDL_RWops; the MemoryStream lives on encode_bmp's stack.
  SDL_FreeRW(rw);
  return 0;
}

// The pixels as the bytes of a 32-bit BMP file; false with SDL_GetError
// telling why.
bool encode_bmp(const kestu_pixels* pixels, std::vector<uint8_t>* bmp) {
  if (pixels->width <= 0 || pixels->height <= 0) {
    SDL_SetError("the picture is empty");
    return false;
  }
  // Wraps the caller's pixels without copying, with a pitch of width * 4 bytes for 32-bit ARGB.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels->argb.data()), pixels->width, pixels->height, 32,
                                         pixels->width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  MemoryStream memory;
  SDL_RWops* out = SDL_AllocRW();
  bool made = false;
  if (out) {
    out->type = SDL_RWOPS_UNKNOWN;
    out->size = stream_size;
    out->seek = stream_seek;
    out->read = stream_read;
    out->write = stream_write;
    out->close = stream_close;
    out->hidden.unknown.data1 = &memory;
    // The 1 makes SDL close the stream, which runs stream_close and frees out, so out is not freed
    // here.
    made = SDL_SaveBMP_RW(surface, out, 1) == 0;  // closes the stream
  }
  SDL_FreeSurface(surface);
  // The bytes move out only on success; on failure *bmp is left as it was.
  if (made) *bmp = std::move(memory.bytes);
  return made;
}

}  // namespace

bool kestu_sdl_save_bmp(const kestu_pixels* pixels, const char* path, int* error_number) {
  // Cleared first, so an encoding failure reports 0, which tells the caller to ask SDL.
  if (error_number) *error_number = 0;
  std::vector<uint8_t> bmp;
  if (!encode_bmp(pixels, &bmp)) return false;
  const int failed = plat_file_write_named(path, bmp.data(), bmp.size());
  if (error_number) *error_number = failed;
  return failed == 0;
}

std::string kestu_sdl_save_shot(SDL_Renderer* renderer, const char* path) {
  kestu_pixels pixels;
  if (!kestu_sdl_read_pixels(renderer, &pixels))
    return std::string("the frame could not be read back: ") + SDL_GetError();
  int error_number = 0;
  if (kestu_sdl_save_bmp(&pixels, path, &error_number)) return "";
  // A nonzero number means the file write failed; 0 means encoding did, so SDL_GetError holds the
  // reason.
  return error_number != 0 ? std::strerror(error_number) : SDL_GetError();
}

bool kestu_sdl_display_missing() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint("SDL_VIDEODRIVER");  // the hint or the environment
  // An empty SDL_VIDEODRIVER counts as not asked for.
  return driver && std::strcmp(driver, "offscreen") == 0 && !(asked && asked[0]);
}

bool kestu_sdl_display_shown() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

void kestu_window_fit(int want_w, int want_h, int area_w, int area_h, int* w, int* h) {
  // Either side over the area makes both sides take the area. Example: 1280x720 in 1920x1040 stays
  // 1280x720; 1280x1200 becomes 1920x1040. An area side of 0 keeps the wanted size.
  const bool holds = area_w <= 0 || area_h <= 0 || (want_w <= area_w && want_h <= area_h);
  *w = holds ? want_w : area_w;
  *h = holds ? want_h : area_h;
}

bool kestu_sdl_window_fitted(const kestu_window_spec* spec, SDL_Window** window, SDL_Renderer** renderer,
                             bool* vsync_on) {
  SDL_Rect area{};
  // The spec is used unchanged when nobody sees the window or display 0's usable bounds cannot be
  // read.
  if (!kestu_sdl_display_shown() || SDL_GetDisplayUsableBounds(0, &area) != 0)
    return kestu_sdl_window(spec, window, renderer, vsync_on);
  kestu_window_spec fitted = *spec;
  kestu_window_fit(spec->width, spec->height, area.w, area.h, &fitted.width, &fitted.height);
  if (!kestu_sdl_window(&fitted, window, renderer, vsync_on)) return false;
  // The window moves to the area's corner only when its size changed; a window of the wanted size
  // keeps the position its spec chose.
  if (fitted.width != spec->width || fitted.height != spec->height) SDL_SetWindowPosition(*window, area.x, area.y);
  return true;
}
