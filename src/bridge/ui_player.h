#pragma once

#include <cstdint>
#include <string>

#include "bridge/ui_web_main.h"
#include "queue/play_types.h"

namespace korvela {

// PlayerUI of the main page: what the player does.
class TUIPlayer : public TUIWebMain {
 public:
  static void SetState(int32_t State);
  static void SetVolume(int32_t Percent);
  static void SetVoice(bool IsWithVoice);
  static void SetMute(bool IsMute);
  static void SetSequency(TPlaySequency Value);
  static void SetTitle(const std::string& ATitle, const std::string& ASubTitle);
  static void SetDuration(int32_t Value);
  static void SetProgress(int32_t Value);
  static void SetCache(int64_t CachedSize, int64_t FileSize);
  static void SetViewer(bool IsFullScreen);
  // 1: the video shows on a second monitor, -1: one monitor only, 0: closed while more exist.
  static void SetProjection(int32_t Status);
  static void SetReady(double Percent, double Speed);
  static void SetWait(double Percent, double Speed);
  static void SetError(int32_t Code, const std::string& Description);
  static void SetAD(const std::string& URL, int32_t Second, int32_t Position, const std::string& Size);
  static void HideAD();
  static void SetAnnouncement(const TPlayTitle& NowPlay, const TPlayTitle& NextPlay);
  // Beyond the original set: the key (semitones from the song's own) and the speed
  // (percent of the song's own) of what plays.
  static void SetTranspose(int32_t Semitones);
  static void SetTempo(int32_t Percent);
  // The microphone: on or off, its level (0..100, at most 20 times a second), and a
  // word for the user ("inputFellBack" with the device's name, "micFailed" with why).
  static void SetMic(bool IsOn);
  static void SetMicLevel(int32_t Level);
  static void SetMicNotice(const std::string& Kind, const std::string& Detail);
  // Recording on for this song, and a file being written now.
  static void SetRecording(bool IsOn, bool IsRecording);
};

// {"SongName","SingerName"}, and "Performer" when the order names one.
std::string PlayTitleToJson(const TPlayTitle& title);

}  // namespace korvela
