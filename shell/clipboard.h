// The system clipboard's text for the programs. SDL keeps its own stand-in
// when no desktop clipboard exists (the dummy video driver); tests can also
// replace it with a text of their own.
#pragma once

#include <string>

// The clipboard's text; empty when it holds none or cannot be read.
std::string kestu_sdl_clipboard_text();
// Puts the text on the clipboard; false when that failed.
bool kestu_sdl_set_clipboard_text(const std::string& text);

// ---- Test seam ----
// While set, the clipboard is *text, read and written there; null restores
// SDL's. Not owned; it must outlive the setting.
void kestu_sdl_clipboard_inject(std::string* text);
