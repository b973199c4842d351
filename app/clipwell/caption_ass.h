#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvela::clipwell {

// One line of plain text as ASS text: braces and backslashes show as themselves
// instead of starting override tags, and line breaks are dropped (a song title
// from the catalogue is text, never markup).
std::string AssEscape(std::string_view line);

// The caption drawn over the picture as ASS events for mpv's OSD, at a height of
// kCaptionResY (the width follows the window): the lines of `caption` ("\n"
// between them) in the lower left, the first one larger. Empty for an empty caption.
inline constexpr int kCaptionResY = 1080;
struct TCaptionBounds {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The text alone, to measure.
std::string CaptionText(std::string_view caption);
// The text on a translucent box: around the text's measured bounds, or without
// them a band across the bottom.
std::string CaptionEvents(std::string_view caption, const std::optional<TCaptionBounds>& textBounds);

}  // namespace korvela::clipwell
