/*
 * Turns a datagram into a typed command by parsing it into name and value and looking the name up
 * in a constant table. Only the form is checked here: ranges, such as a volume above 100, are left
 * to the code that executes the command.
 */
#include "host_command.h"

#include <array>
#include <utility>

#include "player/media_names.h"
#include "player/media_record.h"

namespace korvela::clipwell {
namespace {

struct TKnown {
  std::string_view name;
  TCommandKind kind;
  bool numeric;
};

// A command kind without a row here is never decoded. The array size must equal the number of
// rows, as a surplus element would have an empty name and the kind OpenFile.
constexpr std::array<TKnown, 20> kKnown{{
    {media::kOpenFile, TCommandKind::OpenFile, false},
    {media::kStop, TCommandKind::Stop, false},
    {media::kPlay, TCommandKind::Play, false},
    {media::kPause, TCommandKind::Pause, false},
    {media::kRestorePlay, TCommandKind::RestorePlay, false},
    {media::kSetPlayPos, TCommandKind::SetPlayPos, true},
    {media::kSetVolume, TCommandKind::SetVolume, true},
    {media::kSetAudioTrack, TCommandKind::SetAudioTrack, true},
    {media::kSetAudioChannel, TCommandKind::SetAudioChannel, true},
    {media::kSetSoundDevice, TCommandKind::SetSoundDevice, false},
    {media::kGetPlayState, TCommandKind::GetPlayState, false},
    {media::kGetPlayPos, TCommandKind::GetPlayPos, false},
    {media::kGetDuration, TCommandKind::GetDuration, false},
    {media::kGetAudioTrack, TCommandKind::GetAudioTrack, false},
    {media::kGetMediaInfo, TCommandKind::GetMediaInfo, false},
    {media::kGetSoundDevices, TCommandKind::GetSoundDevices, false},
    {media::kGetVolume, TCommandKind::GetVolume, false},
    {media::kSetCaption, TCommandKind::SetCaption, false},
    {media::kSetTranspose, TCommandKind::SetTranspose, true},
    {media::kSetTempo, TCommandKind::SetTempo, true},
}};

}  // namespace

std::optional<THostCommand> DecodeHostCommand(const void* data, size_t size) {
  auto record = ParseMediaRecord(data, size);
  if (!record) return std::nullopt;
  for (const TKnown& known : kKnown) {
    if (record->Name != known.name) continue;
    // Moving out of the record is fine because each path from here returns.
    THostCommand command{known.kind, std::move(record->Name), std::move(record->Value), 0};
    if (known.numeric) {
      // With a numeric command, "80" gives Number 80 and keeps Text "80", while "loud" rejects the
      // whole command.
      const auto number = ParseInt32(command.Text);
      if (!number) return std::nullopt;
      command.Number = *number;
    }
    return command;
  }
  return std::nullopt;
}

}  // namespace korvela::clipwell
