#include "editor/settings/settings.h"

#include <SDL.h>

#include "editor/editor.h"

void edLoadSettings(Editor& ed) {
  ed.prefDir.clear();
  char* dir = SDL_GetPrefPath("kestu", "editor");  // owned by us, freed with SDL_free
  if (!dir) return;
  ed.prefDir = dir;
  SDL_free(dir);
}
