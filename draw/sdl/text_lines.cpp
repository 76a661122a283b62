#include "draw/sdl/text_lines.h"

#include <algorithm>
#include <utility>

namespace {

// Parts of at least two spaces between groups, then between items.
constexpr size_t kGroupGap = 3;

struct Breaker {
  size_t max_chars;
  size_t indent;
  std::vector<std::string> lines;

  // The length the next line may take.
  size_t room() const {
    if (lines.empty()) return max_chars;
    return max_chars > indent ? max_chars - indent : 1;
  }
  void push(std::string_view line) {
    std::string text(lines.empty() ? 0 : indent, ' ');
    text += line;
    lines.push_back(std::move(text));
  }

  // Whole parts to a line, parted at runs of at least gap spaces; a part that
  // fits no line is broken at the next narrower gap, and cut when there is none.
  void fill(std::string_view text, size_t gap) {
    if (text.size() <= room()) {
      push(text);
      return;
    }
    if (gap < 2) {
      while (!text.empty()) {
        const size_t take = std::min(text.size(), room());
        push(text.substr(0, take));
        text.remove_prefix(take);
      }
      return;
    }
    const std::string run(gap, ' ');
    std::string line;
    std::string_view separator;  // the run of spaces before the part
    for (;;) {
      const size_t found = text.find(run);
      const std::string_view part = text.substr(0, found);
      if (!line.empty() && line.size() + separator.size() + part.size() <= room()) {
        line.append(separator).append(part);
      } else {
        if (!line.empty()) push(line);
        line.clear();
        if (part.size() <= room()) {
          line = part;
        } else {
          fill(part, gap - 1);
        }
      }
      if (found == std::string_view::npos) break;
      size_t next = found;
      while (next < text.size() && text[next] == ' ') ++next;
      separator = text.substr(found, next - found);
      text.remove_prefix(next);
    }
    if (!line.empty()) push(line);
  }
};

}  // namespace

std::vector<std::string> kestu_text_lines(std::string_view text, size_t max_chars, size_t indent) {
  Breaker b{max_chars == 0 ? 1 : max_chars, indent, {}};
  b.fill(text, kGroupGap);
  return std::move(b.lines);
}
