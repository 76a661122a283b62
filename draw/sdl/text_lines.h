// Breaking a text into lines of the 8x8 font for a box a number of glyphs
// wide: the client's network overlay and the editor's play bar. Their texts
// part their items with two spaces and groups of items with three or more,
// so a line breaks between groups where it can, else between items, and cuts
// an item only when it alone is wider than a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The lines of the text, each at most max_chars long (at least 1). Lines
// after the first start with indent spaces, counted in their length; the
// spaces at a break are dropped. A text that fits is one line as it stands.
std::vector<std::string> kestu_text_lines(std::string_view text, size_t max_chars, size_t indent = 0);
