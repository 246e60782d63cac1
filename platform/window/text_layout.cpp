/*
 * Wraps text by splitting it into paragraphs at line feeds, then filling each line word by word,
 * measuring the whole candidate line each time rather than adding up word widths.
 */
#include "platform/window/text_layout.h"

namespace wv::win::detail {

std::vector<TextLine> WrapText(const gfx::DeviceContext& dc, std::u16string_view text, int width) {
  std::vector<TextLine> lines;
  auto measure = [&](std::u16string_view s) { return dc.GetTextExtentPoint32(s).cx; };
  std::size_t start = 0;
  // The test includes the end of the text, so an empty text, or one ending in a line feed, still
  // gives a last empty line.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.remove_suffix(1);
    // Greedy: each line takes words while they fit.
    std::u16string line;
    std::size_t pos = 0;
    bool any = false;
    while (pos < paragraph.size()) {
      std::size_t word_end = paragraph.find(u' ', pos);
      if (word_end == std::u16string_view::npos) word_end = paragraph.size();
      const std::u16string_view word = paragraph.substr(pos, word_end - pos);
      if (!word.empty()) {
        std::u16string candidate =
            line.empty() ? std::u16string(word) : line + u' ' + std::u16string(word);
        if (!line.empty() && measure(candidate) > width) {
          lines.push_back({line, measure(line)});
          line = std::u16string(word);
        } else {
          line = std::move(candidate);
        }
        any = true;
      }
      pos = word_end + 1;
    }
    // A paragraph without words keeps its place as one empty line; runs of blanks between words
    // shrink to one.
    if (!line.empty() || !any) lines.push_back({line, measure(line)});
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace wv::win::detail
