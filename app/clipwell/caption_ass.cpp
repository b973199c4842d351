#include "caption_ass.h"

#include <vector>

namespace korvela::clipwell {
namespace {

constexpr int kMargin = 48;  // from the left and bottom edges
constexpr int kTitleSize = 64;
constexpr int kLineSize = 46;
constexpr double kLineHeight = 1.25;  // of the font size, as libass spaces lines
constexpr int kBoxPadding = 24;

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

size_t LineCount(std::string_view caption) { return Lines(caption).size(); }

}  // namespace

std::string AssEscape(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (const char c : line) {
    switch (c) {
      case '\\':
        // A backslash stays one when a word joiner (U+2060) parts it from what follows.
        out += "\\\xE2\x81\xA0";
        break;
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      case '\n':
      case '\r': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

std::string CaptionText(std::string_view caption) {
  const std::vector<std::string_view> lines = Lines(caption);
  if (lines.empty()) return {};
  // Light text with a dark outline reads on a light picture too; no wrapping, so
  // a long title cannot run into the line below it.
  std::string text = "{\\an1\\q2\\pos(" + std::to_string(kMargin) + "," + std::to_string(kCaptionResY - kMargin) +
                     ")\\bord3\\shad0\\1c&HFFFFFF&\\3c&H000000&\\fs" + std::to_string(kTitleSize) + "\\b1}";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\\N";
    if (i == 1) text += "{\\b0\\fs" + std::to_string(kLineSize) + "\\1c&HE0E0E0&}";
    text += AssEscape(lines[i]);
  }
  return text;
}

std::string CaptionEvents(std::string_view caption, const std::optional<TCaptionBounds>& textBounds) {
  const std::string text = CaptionText(caption);
  if (text.empty()) return {};
  int left = 0, top = 0, right = 0, bottom = kCaptionResY;
  if (textBounds) {
    left = textBounds->x0 - kBoxPadding;
    top = textBounds->y0 - kBoxPadding;
    right = textBounds->x1 + kBoxPadding;
    bottom = textBounds->y1 + kBoxPadding;
  } else {
    // Unmeasured: a band across the bottom, wider than any window (the OSD clips it).
    const int height = static_cast<int>(kTitleSize * kLineHeight + kLineSize * kLineHeight * (LineCount(caption) - 1));
    top = kCaptionResY - kMargin - height - kBoxPadding;
    right = 20000;
  }
  const std::string w = std::to_string(right - left), h = std::to_string(bottom - top);
  return "{\\an7\\pos(" + std::to_string(left) + "," + std::to_string(top) +
         ")\\bord0\\shad0\\1c&H000000&\\1a&H60&\\p1}m 0 0 l " + w + " 0 " + w + " " + h + " 0 " + h + "{\\p0}\n" + text;
}

}  // namespace korvela::clipwell
