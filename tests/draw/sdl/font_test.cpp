/*
 * Checks the built-in 8x8 font two ways: the glyph table alone, and real pixels drawn by the SDL
 * backend on the headless canvas. The table test requires every byte outside 0x20 to 0x7E to share
 * the 0x7F glyph and every printable glyph to differ from the others. The pixel test prints bytes
 * 1 to 255 in rows of 32, reads the canvas back and matches each cell bit for bit against the
 * table, then checks one glyph drawn at render scale 2.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "draw/sdl/font.h"
#include "tests/draw/sdl/headless.h"

namespace {

using namespace draw_test;

// Each glyph row is one byte whose most significant bit is column 0, so column 3 tests mask 0x10.
bool lit(const uint8_t* glyph, int column, int row) { return glyph[row] & (0x80u >> column); }

TEST(FontTest, PrintableGlyphsAreDistinctAndEveryOtherByteIsThePlaceholder) {
  const uint8_t* placeholder = kestu_font_glyph(0x7F);
  for (int b = 0; b < 256; ++b) {
    const uint8_t* glyph = kestu_font_glyph(static_cast<unsigned char>(b));
    const bool printable = b >= 0x20 && b <= 0x7E;
    EXPECT_EQ(std::memcmp(glyph, placeholder, KESTU_FONT_SIZE) == 0, !printable) << b;
    // Only earlier printable bytes are compared, so each printable pair is checked exactly once.
    for (int other = 0x20; printable && other < b; ++other) {
      EXPECT_NE(std::memcmp(glyph, kestu_font_glyph(static_cast<unsigned char>(other)), KESTU_FONT_SIZE), 0)
          << b << " looks like " << other;
    }
  }
}

using FontPixelsTest = HeadlessTest;

// Every byte 1 to 255 in rows of 32, each glyph compared pixel for pixel
// with its table entry; then the same text under render scale 2.
TEST_F(FontPixelsTest, EveryByteDrawsItsGlyphAtTheEightPixelAdvance) {
  constexpr int kPerRow = 32;
  constexpr kestu_rgba kInk = {255, 255, 255, 255};
  clear({0.0f, 0.0f, 0.0f, 1.0f});
  renderer()->set_color({1.0f, 1.0f, 1.0f, 1.0f});
  for (int first = 0; first < 256; first += kPerRow) {
    std::string text;
    // Byte 0 would end the C string, so the first row starts at byte 1.
    for (int b = std::max(first, 1); b < first + kPerRow; ++b) text.push_back(static_cast<char>(b));
    const int skipped = first == 0 ? 1 : 0;
    // Moving the first row right by one 8-pixel cell keeps every byte b at x = 16 + 8 * (b % 32),
    // for example byte 1 at 24.
    renderer()->debug_text(static_cast<float>(16 + 8 * skipped), static_cast<float>(16 + 12 * (first / kPerRow)),
                           text.c_str());
  }
  // At scale 2 the text given at (300, 100) lands at pixel (600, 200), and each glyph pixel
  // becomes a 2x2 block.
  renderer()->set_scale(2.0f, 2.0f);
  renderer()->debug_text(300.0f, 100.0f, "A");
  renderer()->set_scale(1.0f, 1.0f);

  const kestu_pixels pixels = read();
  for (int b = 1; b < 256; ++b) {
    const int left = 16 + 8 * (b % kPerRow);
    const int top = 16 + 12 * (b / kPerRow);
    const uint8_t* glyph = kestu_font_glyph(static_cast<unsigned char>(b));
    for (int row = 0; row < KESTU_FONT_SIZE; ++row) {
      for (int column = 0; column < KESTU_FONT_SIZE; ++column) {
        const bool ink = pixels.at(left + column, top + row) == kInk;
        ASSERT_EQ(ink, lit(glyph, column, row)) << "byte " << b << " at " << column << ", " << row;
      }
    }
  }
  const uint8_t* a = kestu_font_glyph('A');
  for (int row = 0; row < KESTU_FONT_SIZE; ++row) {
    for (int column = 0; column < KESTU_FONT_SIZE; ++column) {
      for (int sub = 0; sub < 4; ++sub) {
        // sub % 2 steps across a block and sub / 2 steps down it.
        const bool ink = pixels.at(600 + 2 * column + sub % 2, 200 + 2 * row + sub / 2) == kInk;
        ASSERT_EQ(ink, lit(a, column, row)) << column << ", " << row;
      }
    }
  }
}

}  // namespace
