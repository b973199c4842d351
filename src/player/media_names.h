#pragma once

#include <cstdint>
#include <string_view>

namespace korvela {

// The media host's vocabulary, one list for the player that sends and the host
// that answers. A command's answer carries the command's own name: "1" or "0" for
// done or refused, or the value asked for. Two names come from the host unasked.
namespace media {

// Commands, with the value they take.
inline constexpr std::string_view kOpenFile = "openfile";                // the file's path
inline constexpr std::string_view kStop = "stop";                        // close the file
inline constexpr std::string_view kPlay = "play";                        // pause <-> play
inline constexpr std::string_view kPause = "pause";                      // play -> pause
inline constexpr std::string_view kRestorePlay = "restoreplay";          // go on after a halfbreak
inline constexpr std::string_view kSetPlayPos = "setplaypos";            // milliseconds
inline constexpr std::string_view kSetVolume = "setvolume";              // 0..100
inline constexpr std::string_view kSetAudioTrack = "setaudiotrack";      // track number
inline constexpr std::string_view kSetAudioChannel = "setaudiochannel";  // 0 both, 1 left, 2 right
inline constexpr std::string_view kSetSoundDevice = "setsounddevice";    // a device id
inline constexpr std::string_view kGetPlayState = "getplaystate";        // answer: a TPlayState
inline constexpr std::string_view kGetPlayPos = "getplaypos";            // answer: milliseconds
inline constexpr std::string_view kGetDuration = "getduration";          // answer: milliseconds
inline constexpr std::string_view kGetAudioTrack = "getaudiotrack";      // answer: separate tracks, 0 for one
inline constexpr std::string_view kGetMediaInfo = "getmediainfo";        // answer: JSON
// The media information the host sends before refusing an open for want of a
// working sound output.
inline constexpr std::string_view kNoAudioOutput = "no audio output";
inline constexpr std::string_view kGetSoundDevices = "getsounddevices";  // answer: JSON
inline constexpr std::string_view kGetVolume = "getvolume";              // answer: 0..100
inline constexpr std::string_view kSetCaption = "setcaption";            // text over the picture, "" none
inline constexpr std::string_view kSetTranspose = "settranspose";        // semitones
inline constexpr std::string_view kSetTempo = "settempo";                // percent

// From the host unasked, with the value "1".
inline constexpr std::string_view kCloseFile = "closefile";  // the file closed: its end, or after a stop
inline constexpr std::string_view kHalfBreak = "halfbreak";  // held: the data to go on has not come yet

}  // namespace media

// What the player does with the open file, as the host reports it and the page
// shows it. The page is also told psFetching while a song's download starts; the
// state itself stays what it was then.
enum TPlayState : int32_t {
  psFetching = -1,
  psClosed = 0,  // no file open
  psPlaying = 1,
  psPaused = 2,  // by the user, or held for data (a halfbreak)
};

}  // namespace korvela
