/*
 * Turns player changes into script lines for the main page's PlayerUI object. A setter passes a
 * format and its values to the inherited Call, which builds the line and runs it on the main
 * thread, posting it there first when the caller is a worker. Nothing is stored here and no answer
 * comes back, so a setter cannot tell whether the page took the line.
 */
#include "bridge/ui_player.h"

#include "state/json_text_writer.h"

namespace korvela {

std::string PlayTitleToJson(const TPlayTitle& title) {
  JsonObjectWriter json;
  json.String("SongName", title.SongName).String("SingerName", title.SingerName);
  // Only when named: the announcement of an unnamed order reads as it always has.
  if (!title.Performer.empty()) json.String("Performer", title.Performer);
  return json.Text();
}

void TUIPlayer::SetState(int32_t State) { Call("PlayerUI.SetState(%d)", {State}); }

void TUIPlayer::SetVolume(int32_t Percent) { Call("PlayerUI.SetVolume(%d)", {Percent}); }

// The flag travels as a number: true runs PlayerUI.SetVoice(1), false PlayerUI.SetVoice(0).
void TUIPlayer::SetVoice(bool IsWithVoice) { Call("PlayerUI.SetVoice(%d)", {IsWithVoice}); }

void TUIPlayer::SetMute(bool IsMute) { Call("PlayerUI.SetMute(%d)", {IsMute}); }

// The value goes as its underlying number, so renumbering TPlaySequency changes what the page
// receives.
void TUIPlayer::SetSequency(TPlaySequency Value) { Call("PlayerUI.SetSequency(%d)", {Value}); }

// The quotes around %s make FormatScript escape the text; without them a title holding a quote
// would break the line.
void TUIPlayer::SetTitle(const std::string& ATitle, const std::string& ASubTitle) {
  Call("PlayerUI.SetTitle(\"%s\",\"%s\")", {ATitle, ASubTitle});
}

void TUIPlayer::SetDuration(int32_t Value) { Call("PlayerUI.SetDuration(%d)", {Value}); }

void TUIPlayer::SetProgress(int32_t Value) { Call("PlayerUI.SetProgress(%d)", {Value}); }

// Both sizes stay 64-bit down to the script text, so files above 4 GiB are not cut.
void TUIPlayer::SetCache(int64_t CachedSize, int64_t FileSize) {
  Call("PlayerUI.SetCache(%d,%d)", {CachedSize, FileSize});
}

void TUIPlayer::SetViewer(bool IsFullScreen) { Call("PlayerUI.SetViewer(%d)", {IsFullScreen}); }

void TUIPlayer::SetTranspose(int32_t Semitones) { Call("PlayerUI.SetTranspose(%d)", {Semitones}); }

void TUIPlayer::SetTempo(int32_t Percent) { Call("PlayerUI.SetTempo(%d)", {Percent}); }

void TUIPlayer::SetMic(bool IsOn) { Call("PlayerUI.SetMic(%d)", {IsOn}); }

void TUIPlayer::SetMicLevel(int32_t Level) { Call("PlayerUI.SetMicLevel(%d)", {Level}); }

void TUIPlayer::SetRecording(bool IsOn, bool IsRecording) { Call("PlayerUI.SetRecording(%d,%d)", {IsOn, IsRecording}); }

void TUIPlayer::SetMicNotice(const std::string& Kind, const std::string& Detail) {
  Call("PlayerUI.SetMicNotice(\"%s\",\"%s\")", {Kind, Detail});
}

void TUIPlayer::SetProjection(int32_t Status) { Call("PlayerUI.SetProjection(%d)", {Status}); }

void TUIPlayer::SetReady(double Percent, double Speed) { Call("PlayerUI.SetReady(%g,%g)", {Percent, Speed}); }

void TUIPlayer::SetWait(double Percent, double Speed) { Call("PlayerUI.SetWait(%g,%g)", {Percent, Speed}); }

void TUIPlayer::SetError(int32_t Code, const std::string& Description) {
  Call("PlayerUI.SetError(%d,\"%s\")", {Code, Description});
}

void TUIPlayer::SetAD(const std::string& URL, int32_t Second, int32_t Position, const std::string& Size) {
  Call("PlayerUI.SetAD(\"%s\",%d,%d,\"%s\")", {URL, Second, Position, Size});
}

// Goes out as an ordinary SetAD call, which the page can tell apart only by these values.
void TUIPlayer::HideAD() { SetAD("_blank", -1, 0, ""); }

// Here %s stands without quotes, so the JSON goes in unescaped and the page gets two objects, not
// strings.
void TUIPlayer::SetAnnouncement(const TPlayTitle& NowPlay, const TPlayTitle& NextPlay) {
  Call("PlayerUI.SetAnnouncement(%s,%s)", {PlayTitleToJson(NowPlay), PlayTitleToJson(NextPlay)});
}

}  // namespace korvela
