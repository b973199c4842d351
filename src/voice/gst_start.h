#pragma once

namespace korvela {

// Starts GStreamer once per process (later calls return at once). GStreamer keeps
// its registry in the user's cache folder; the first start of a machine scans the
// plugins and takes a moment.
void EnsureGstStarted();

}  // namespace korvela
