// Text of the client's interface in the 8x8 font, at a render scale that is
// put back to 1 after every text, so shapes drawn next are never scaled.
// Positions are pixels of the output: the top-left corner of the first glyph.
#pragma once

#include "draw/sdl/renderer.h"

// Width in pixels of the text at the scale.
float kestu_text_width(const char* text, float scale);
void kestu_text(kestu_renderer* renderer, float x, float y, float scale, kestu_color color, const char* text);
// Centred horizontally on centre_x, its top at y.
void kestu_text_centred(kestu_renderer* renderer, float centre_x, float y, float scale, kestu_color color,
                        const char* text);
// Ending at right_x, its top at y.
void kestu_text_right(kestu_renderer* renderer, float right_x, float y, float scale, kestu_color color,
                      const char* text);

// A rectangle's outline one pixel wide.
void kestu_rect_outline(kestu_renderer* renderer, kestu_rect rect, kestu_color color);
// A filled rectangle in the colour, blended.
void kestu_rect_fill(kestu_renderer* renderer, kestu_rect rect, kestu_color color);
