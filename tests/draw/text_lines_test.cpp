// Tests of breaking a text into lines for a box some glyphs wide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/sdl/text_lines.h"

namespace {

TEST(TextLinesTest, BreaksBetweenGroupsThenItemsThenCuts) {
  const struct {
    const char* text;
    size_t width;
    size_t indent;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab  cd   efgh", 6, 0, {"ab  cd", "efgh"}},
      {"ab  cd   ef", 9, 0, {"ab  cd", "ef"}},  // groups part before items do
      {"ab  cd  ef   g", 6, 0, {"ab  cd", "ef", "g"}},
      {"abcdefgh", 3, 0, {"abc", "def", "gh"}},
      {"ab  cd", 6, 2, {"ab  cd"}},  // a text that fits stands as it is
      {"", 4, 2, {""}},
      {"abc", 0, 0, {"a", "b", "c"}},  // no width still takes a glyph a line
      // Indented lines count their indent and drop the spaces at the break.
      {"tick 5  server ~9  behind 4", 12, 2, {"tick 5", "  server ~9", "  behind 4"}},
      {"ab  cd  ef", 6, 2, {"ab  cd", "  ef"}},  // an item that ends at the line's end stays on it
      {"abcdefgh  ij", 5, 2, {"abcde", "  fgh", "  ij"}},
      {"abcdef", 2, 2, {"ab", "  c", "  d", "  e", "  f"}},  // an indent as wide as the line leaves a glyph
  };
  for (const auto& c : cases) EXPECT_EQ(kestu_text_lines(c.text, c.width, c.indent), c.lines) << c.text;
}

}  // namespace
