// Text of the client's interface in the 8x8 font, at a render scale that is
// put back to 1 after every text, so shapes drawn next are never scaled.
// Positions are pixels of the output: the top-left corner of the first glyph.
#pragma once

#include <cstddef>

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

// ---- Text that must fit a width ----
// Text is laid out by its measured width: it keeps its scale where it fits,
// else takes the largest smaller whole scale that fits, and at scale 1 it is
// shortened with "..." so it never runs past its box.

// The largest whole scale from scale down to 1 at which the text is at most
// width wide; 1 when none is.
float kestu_text_fit_scale(const char* text, float width, float scale);
// The text, or as much of it as fits width at the scale followed by "...",
// written into out (size bytes).
const char* kestu_text_shorten(const char* text, float width, float scale, char* out, size_t size);
// The text within width from its left end at (x, y), at the fitting scale and
// shortened when even scale 1 does not fit. Returns the scale used.
float kestu_text_fit(kestu_renderer* renderer, float x, float y, float width, float scale, kestu_color color,
                     const char* text);
// The same centred on centre_x.
float kestu_text_fit_centred(kestu_renderer* renderer, float centre_x, float y, float width, float scale,
                             kestu_color color, const char* text);

// A rectangle's outline one pixel wide.
void kestu_rect_outline(kestu_renderer* renderer, kestu_rect rect, kestu_color color);
// A filled rectangle in the colour, blended.
void kestu_rect_fill(kestu_renderer* renderer, kestu_rect rect, kestu_color color);
