/*
 * Reads and writes the clipboard's text through SDL, or through a test's injected string, which
 * takes both reads and writes while it is set.
 */
#include "shell/clipboard.h"

#include <SDL.h>

namespace {

std::string* injected_clipboard = nullptr;  // not owned

}  // namespace

std::string kestu_sdl_clipboard_text() {
  if (injected_clipboard) return *injected_clipboard;
  if (!SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();  // owned by us, freed with SDL_free
  if (!text) return {};
  // Copied before SDL_free, so the returned string never points into SDL's freed buffer.
  std::string out(text);
  SDL_free(text);
  return out;
}

bool kestu_sdl_set_clipboard_text(const std::string& text) {
  if (injected_clipboard) {
    *injected_clipboard = text;
    return true;
  }
  return SDL_SetClipboardText(text.c_str()) == 0;
}

void kestu_sdl_clipboard_inject(std::string* text) { injected_clipboard = text; }
