#pragma once

#include <string>
#include <string_view>

namespace korvela::clipwell {

// One line of plain text as ASS text: braces and backslashes show as themselves
// instead of starting override tags, and line breaks are dropped (a song title
// from the catalogue is text, never markup).
std::string AssEscape(std::string_view line);

// The caption drawn over the picture, as ASS events for mpv's OSD at a height of
// kCaptionResY (the width follows the window): the lines of `caption` ("\n"
// between them) in the lower left, the first one larger, on a translucent band
// across the bottom. Empty for an empty caption.
inline constexpr int kCaptionResY = 1080;
std::string CaptionEvents(std::string_view caption);

}  // namespace korvela::clipwell
