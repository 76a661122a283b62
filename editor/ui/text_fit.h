// Text cut to fit a width: at a word, with "..." after it, so a cut never
// goes through a letter and the reader sees that more follows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The whole text when fits says so; otherwise the longest run of whole words
// with "..." that fits, or, when even the first word does not, the longest
// run of its characters (UTF-8 sequences kept whole) with "...". fits must
// grow no more lenient as the text grows. At worst "..." alone.
std::string edFitText(std::string_view text, const std::function<bool(std::string_view)>& fits);
// The text within `width` pixels of the current Dear ImGui font.
std::string edFitWidth(std::string_view text, float width);
