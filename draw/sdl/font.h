// The 8x8 debug-text font of our own. Printable ASCII (0x20 to 0x7E) has its
// glyphs; every other byte draws a placeholder (a hollow box), since labels
// show room names from files and the network and must never index past the
// table. Layout depends on the advance: a glyph is 8 pixels wide, 8 high and
// the next one starts 8 pixels to the right.
#pragma once

#include <cstdint>
#include <vector>

#include "draw/sdl/renderer.h"

inline constexpr int KESTU_FONT_SIZE = 8;  // glyph width, height and advance in pixels

// The eight rows of a byte's glyph, top row first; bit 7 is the leftmost pixel.
const uint8_t* kestu_font_glyph(unsigned char byte);

// Appends the lit pixels of the text drawn with its top-left corner at (x, y)
// as rectangles, one per run of lit pixels in a glyph row.
void kestu_font_rects(const char* text, float x, float y, std::vector<kestu_rect>* out);
