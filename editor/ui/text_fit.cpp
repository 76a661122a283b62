#include "editor/ui/text_fit.h"

#include <imgui.h>

#include <vector>

namespace {

constexpr std::string_view kMore = "...";

std::string cut(std::string_view text, size_t end) {
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n')) --end;
  std::string s(text.substr(0, end));
  s += kMore;
  return s;
}

// The largest i with fits(make(ends[i])), by halving: the fitting ones come first.
int lastFitting(const std::vector<size_t>& ends, std::string_view text,
                const std::function<bool(std::string_view)>& fits) {
  int lo = -1, hi = static_cast<int>(ends.size());  // lo fits (or none), hi does not
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (fits(cut(text, ends[static_cast<size_t>(mid)]))) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

std::string edFitText(std::string_view text, const std::function<bool(std::string_view)>& fits) {
  if (fits(text)) return std::string(text);
  std::vector<size_t> ends;  // where a word ends: before a space after a non-space
  for (size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == ' ' || text[i] == '\n') && text[i - 1] != ' ' && text[i - 1] != '\n') ends.push_back(i);
  }
  int best = lastFitting(ends, text, fits);
  if (best >= 0) return cut(text, ends[static_cast<size_t>(best)]);
  ends.clear();
  // One word too long: cut between characters, never inside one.
  for (size_t i = 1; i < text.size() && text[i] != ' ' && text[i] != '\n'; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  best = lastFitting(ends, text, fits);
  return best >= 0 ? cut(text, ends[static_cast<size_t>(best)]) : std::string(kMore);
}

std::string edFitWidth(std::string_view text, float width) {
  return edFitText(
      text, [width](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x <= width; });
}
