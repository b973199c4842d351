#pragma once

#include <glib.h>

#include "bridge/page_args.h"

namespace korvela {

// The parameters of a page-call message: a tuple of typed entries (b, i, d, s) in
// call order. The returned variant is floating.
GVariant* PageArgsToVariant(const PageArgs& args);

// The entries of a received message; an entry of any other type arrives empty.
PageArgs PageArgsFromVariant(GVariant* parameters);

// Name of the message the page side sends when the keyboard focus enters or
// leaves an editable field (one boolean entry).
inline constexpr const char* kEditableFocusMessage = "Korvela.EditableFocus";

// Name of the message the page side sends when a frame inside the page has
// finished loading (one string entry: the frame's address). The top frame's load
// end comes from the view itself.
inline constexpr const char* kFrameLoadEndMessage = "Korvela.FrameLoadEnd";

// Name of the message the page side sends when the video element of the top
// frame (its first <embed type="application/x-ppapi-debug">) appears, moves,
// changes size or goes: four double entries, left, top, width and height in CSS
// pixels of the viewport; all 0 when there is no such element or it is hidden.
inline constexpr const char* kVideoRectMessage = "Korvela.VideoRect";

}  // namespace korvela
