#pragma once

#include <cstdint>

namespace korvela {

// The error codes the page hears (PlayerUI.SetError) when a song could not start;
// the page words each one. A download's own errors keep the download's code.
inline constexpr int32_t kErrNoSoundOutput = -2;    // the media host has no working sound output
inline constexpr int32_t kErrSongUnavailable = -3;  // the song's file could not be had or opened
inline constexpr int32_t kErrMediaHostLost = -4;    // the media host ended while opening the song

}  // namespace korvela
