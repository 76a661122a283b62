// Long notes and labels are cut at a word with "...", never through a letter.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "editor/ui/text_fit.h"

namespace {

TEST(TextFit, CutsAtAWordWithAnEllipsis) {
  const struct {
    std::string text;
    size_t most;  // bytes
    std::string shown;
  } cases[] = {
      {"wind blows the ball", 19, "wind blows the ball"},  // fits as it is
      {"wind blows the ball", 18, "wind blows the..."},
      {"wind blows the ball", 17, "wind blows the..."},
      {"wind blows the ball", 16, "wind blows..."},  // not "wind blows th..."
      {"wind blows, the ball", 16, "wind blows,..."},
      {"wind  blows the ball", 16, "wind  blows..."},
      {"wind\nblows the ball", 12, "wind..."},  // a line break ends a word too
      {"windblowstheball", 10, "windblo..."},   // one long word: cut between letters
      {"w\xC3\xBCnd blows", 5, "w..."},         // never inside a character's bytes
      {"w\xC3\xBCnd blows", 6, "w\xC3\xBC..."},
      {"wind", 2, "..."},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string shown = edFitText(c.text, [&](std::string_view s) { return s.size() <= c.most; });
    EXPECT_EQ(shown, c.shown) << c.text << " in " << c.most;
  }
}

}  // namespace
