#include "host_command.h"

#include <array>
#include <utility>

#include "player/media_record.h"

namespace korvela::clipwell {
namespace {

struct TKnown {
  const char* name;
  TCommandKind kind;
  bool numeric;
};

constexpr std::array<TKnown, 20> kKnown{{
    {"openfile", TCommandKind::OpenFile, false},
    {"stop", TCommandKind::Stop, false},
    {"play", TCommandKind::Play, false},
    {"pause", TCommandKind::Pause, false},
    {"restoreplay", TCommandKind::RestorePlay, false},
    {"setplaypos", TCommandKind::SetPlayPos, true},
    {"setvolume", TCommandKind::SetVolume, true},
    {"setaudiotrack", TCommandKind::SetAudioTrack, true},
    {"setaudiochannel", TCommandKind::SetAudioChannel, true},
    {"setsounddevice", TCommandKind::SetSoundDevice, false},
    {"getplaystate", TCommandKind::GetPlayState, false},
    {"getplaypos", TCommandKind::GetPlayPos, false},
    {"getduration", TCommandKind::GetDuration, false},
    {"getaudiotrack", TCommandKind::GetAudioTrack, false},
    {"getmediainfo", TCommandKind::GetMediaInfo, false},
    {"getsounddevices", TCommandKind::GetSoundDevices, false},
    {"getvolume", TCommandKind::GetVolume, false},
    {"setcaption", TCommandKind::SetCaption, false},
    {"settranspose", TCommandKind::SetTranspose, true},
    {"settempo", TCommandKind::SetTempo, true},
}};

}  // namespace

std::optional<THostCommand> DecodeHostCommand(const void* data, size_t size) {
  auto record = ParseMediaRecord(data, size);
  if (!record) return std::nullopt;
  for (const TKnown& known : kKnown) {
    if (record->Name != known.name) continue;
    THostCommand command{known.kind, std::move(record->Name), std::move(record->Value), 0};
    if (known.numeric) {
      const auto number = ParseInt32(command.Text);
      if (!number) return std::nullopt;
      command.Number = *number;
    }
    return command;
  }
  return std::nullopt;
}

}  // namespace korvela::clipwell
