#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvela::clipwell {

enum class TCommandKind {
  OpenFile,
  Stop,
  Play,
  Pause,
  RestorePlay,
  SetPlayPos,
  SetVolume,
  SetAudioTrack,
  SetAudioChannel,
  SetSoundDevice,
  GetPlayState,
  GetPlayPos,
  GetDuration,
  GetAudioTrack,
  GetMediaInfo,
  GetSoundDevices,
  GetVolume,
  SetCaption,
  SetTranspose,
  SetTempo,
};

struct THostCommand {
  TCommandKind Kind;
  std::string Name;    // as received, for the answer
  std::string Text;    // the value
  int32_t Number = 0;  // the value as a number, for the commands that take one
};

// Decodes one received datagram into a command the host knows. nullopt for a
// malformed record, an unknown name, or a number command whose value is not a
// whole decimal number.
std::optional<THostCommand> DecodeHostCommand(const void* data, size_t size);

}  // namespace korvela::clipwell
