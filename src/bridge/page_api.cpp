/*
 * Defines which calls a page can make and checks their arguments before a handler sees them. The
 * per-object tables are gathered in kObjects, which PageObjects exposes whole and FindPageMethod
 * searches by message name. The entry found then goes to ConvertScriptArgs, which compares the
 * script's values with its parameter letters and yields typed arguments or nothing. The tables are
 * constant and live as long as the program, so the pointers and spans given out stay valid and
 * need no lock or release.
 */
#include "bridge/page_api.h"

#include <array>
#include <cmath>

namespace korvela {
namespace {

using R = ResultKind;

// A row holds the short method name, the full message name, one letter per parameter and the
// result kind. In the letters, i is an integer, b a boolean and s a string, so "ii" means two
// integers and "" none. The part before the dot in the message name must match the object's second
// name in kObjects.
constexpr std::array kWindow{
    PageMethod{"SetSize", "TExtensionJsWindow.SetSize", "ii", R::None},
    PageMethod{"StartSize", "TExtensionJsWindow.StartSize", "ii", R::None},
    PageMethod{"EndSize", "TExtensionJsWindow.EndSize", "", R::None},
    PageMethod{"Move", "TExtensionJsWindow.Move", "", R::None},
    PageMethod{"DoHyperlink", "TExtensionJsWindow.DoHyperlink", "s", R::None},
    PageMethod{"ExcuteJsAtMaster", "TExtensionJsWindow.ExcuteJsAtMaster", "s", R::None},
    PageMethod{"ExcuteJsAtSlave", "TExtensionJsWindow.ExcuteJsAtSlave", "s", R::None},
};

// The letters follow the handler's parameters in order: AddCount is "iss" for action, objectId and
// actResult. Changing a handler's signature means changing its letters here too.
constexpr std::array kApplication{
    PageMethod{"GetAppUrls", "TExtensionJsApplication.GetAppUrls", "", R::String},
    PageMethod{"GetAppKey", "TExtensionJsApplication.GetAppKey", "", R::String},
    PageMethod{"StartLogin", "TExtensionJsApplication.StartLogin", "ss", R::None},
    PageMethod{"StartLogout", "TExtensionJsApplication.StartLogout", "", R::None},
    PageMethod{"RefreshMyInfo", "TExtensionJsApplication.RefreshMyInfo", "", R::None},
    PageMethod{"AddCount", "TExtensionJsApplication.AddCount", "iss", R::None},
    PageMethod{"GetUsed", "TExtensionJsApplication.GetUsed", "s", R::Boolean},
    PageMethod{"SetUsed", "TExtensionJsApplication.SetUsed", "s", R::Boolean},
    PageMethod{"GetSettings", "TExtensionJsApplication.GetSettings", "s", R::String},
    PageMethod{"SetSettings", "TExtensionJsApplication.SetSettings", "s", R::Boolean},
    PageMethod{"GetState", "TExtensionJsApplication.GetState", "s", R::Integer},
    PageMethod{"Update", "TExtensionJsApplication.Update", "", R::None},
    PageMethod{"Install", "TExtensionJsApplication.Install", "", R::None},
    PageMethod{"Close", "TExtensionJsApplication.Close", "", R::None},
    PageMethod{"Quit", "TExtensionJsApplication.Quit", "", R::None},
    PageMethod{"GetGuestAccess", "TExtensionJsApplication.GetGuestAccess", "", R::String},
    PageMethod{"RenewGuestCode", "TExtensionJsApplication.RenewGuestCode", "", R::Boolean},
    PageMethod{"RemoveGuest", "TExtensionJsApplication.RemoveGuest", "i", R::Boolean},
};

// GetData, Move and Jump take two integers each, so arguments passed in the wrong order still fit
// "ii" and are not caught. The order is that of the handlers, for example pageSize before pageNo.
constexpr std::array kPlayOrders{
    PageMethod{"GetCount", "TExtensionJsPlayOrders.GetCount", "", R::Integer},
    PageMethod{"GetSongNos", "TExtensionJsPlayOrders.GetSongNos", "", R::String},
    PageMethod{"GetData", "TExtensionJsPlayOrders.GetData", "ii", R::String},
    PageMethod{"Add", "TExtensionJsPlayOrders.Add", "s", R::None},
    PageMethod{"Delete", "TExtensionJsPlayOrders.Delete", "s", R::None},
    PageMethod{"Clear", "TExtensionJsPlayOrders.Clear", "", R::None},
    PageMethod{"Move", "TExtensionJsPlayOrders.Move", "ii", R::None},
    PageMethod{"Jump", "TExtensionJsPlayOrders.Jump", "ii", R::None},
    PageMethod{"SetSequency", "TExtensionJsPlayOrders.SetSequency", "i", R::None},
    PageMethod{"Start", "TExtensionJsPlayOrders.Start", "i", R::None},
};

constexpr std::array kPlayHistories{
    PageMethod{"GetCount", "TExtensionJsPlayHistories.GetCount", "", R::Integer},
    PageMethod{"GetData", "TExtensionJsPlayHistories.GetData", "ii", R::String},
    PageMethod{"Clear", "TExtensionJsPlayHistories.Clear", "", R::None},
};

// Replay through VolumeDec, SetSoundCard and SetMode declare an Integer result although their
// TExtensionPlayer methods return void, so the number has to be supplied by the code that calls
// them. GetMic and GetRecord are Integer as well, and their handlers answer 1 or 0.
constexpr std::array kPlayer{
    PageMethod{"Replay", "TExtensionJsPlayer.Replay", "", R::Integer},
    PageMethod{"PlayNext", "TExtensionJsPlayer.PlayNext", "", R::Integer},
    PageMethod{"PlayPrevious", "TExtensionJsPlayer.PlayPrevious", "", R::Integer},
    PageMethod{"TurnPlay", "TExtensionJsPlayer.TurnPlay", "", R::Integer},
    PageMethod{"TurnSequency", "TExtensionJsPlayer.TurnSequency", "", R::Integer},
    PageMethod{"TurnVoice", "TExtensionJsPlayer.TurnVoice", "", R::Integer},
    PageMethod{"TurnMute", "TExtensionJsPlayer.TurnMute", "", R::Integer},
    PageMethod{"VolumeAdd", "TExtensionJsPlayer.VolumeAdd", "", R::Integer},
    PageMethod{"VolumeDec", "TExtensionJsPlayer.VolumeDec", "", R::Integer},
    PageMethod{"SetVolume", "TExtensionJsPlayer.SetVolume", "i", R::None},
    PageMethod{"SetProgress", "TExtensionJsPlayer.SetProgress", "i", R::None},
    PageMethod{"SetSubVideo", "TExtensionJsPlayer.SetSubVideo", "b", R::Integer},
    PageMethod{"GetSoundCard", "TExtensionJsPlayer.GetSoundCard", "", R::String},
    PageMethod{"SetSoundCard", "TExtensionJsPlayer.SetSoundCard", "s", R::Integer},
    PageMethod{"SetMode", "TExtensionJsPlayer.SetMode", "i", R::Integer},
    PageMethod{"StartIdle", "TExtensionJsPlayer.StartIdle", "", R::None},
    // Beyond the original set: the settings page shows where songs are cached.
    PageMethod{"GetCacheFolder", "TExtensionJsPlayer.GetCacheFolder", "", R::String},
    // And the idle viewer's title and next song, drawn over the video by the media host.
    PageMethod{"SetCaption", "TExtensionJsPlayer.SetCaption", "s", R::None},
    // And the key and the speed of the song that plays.
    PageMethod{"SetTranspose", "TExtensionJsPlayer.SetTranspose", "i", R::Boolean},
    PageMethod{"GetTranspose", "TExtensionJsPlayer.GetTranspose", "", R::Integer},
    PageMethod{"SetTempo", "TExtensionJsPlayer.SetTempo", "i", R::Boolean},
    PageMethod{"GetTempo", "TExtensionJsPlayer.GetTempo", "", R::Integer},
    // And the singer's microphone: on and off, its volume, echo, monitoring and input.
    PageMethod{"SetMic", "TExtensionJsPlayer.SetMic", "b", R::Boolean},
    PageMethod{"GetMic", "TExtensionJsPlayer.GetMic", "", R::Integer},
    PageMethod{"SetMicVolume", "TExtensionJsPlayer.SetMicVolume", "i", R::Boolean},
    PageMethod{"SetEcho", "TExtensionJsPlayer.SetEcho", "si", R::Boolean},
    PageMethod{"SetMonitoring", "TExtensionJsPlayer.SetMonitoring", "b", R::Boolean},
    PageMethod{"SetInputDevice", "TExtensionJsPlayer.SetInputDevice", "s", R::Boolean},
    PageMethod{"GetInputDevices", "TExtensionJsPlayer.GetInputDevices", "", R::String},
    PageMethod{"GetMicSettings", "TExtensionJsPlayer.GetMicSettings", "", R::String},
    PageMethod{"SetRecord", "TExtensionJsPlayer.SetRecord", "b", R::Boolean},
    PageMethod{"GetRecord", "TExtensionJsPlayer.GetRecord", "", R::Integer},
    PageMethod{"SetRecordByDefault", "TExtensionJsPlayer.SetRecordByDefault", "b", R::Boolean},
    // And the user's recordings: the list, delete, play (paused with TurnPlay, moved
    // with SetProgress) and close, and shown in the file manager; each named by its file name.
    PageMethod{"GetRecordings", "TExtensionJsPlayer.GetRecordings", "", R::String},
    PageMethod{"DeleteRecording", "TExtensionJsPlayer.DeleteRecording", "s", R::Boolean},
    PageMethod{"PlayRecording", "TExtensionJsPlayer.PlayRecording", "s", R::Boolean},
    PageMethod{"RevealRecording", "TExtensionJsPlayer.RevealRecording", "s", R::Boolean},
    PageMethod{"CloseRecording", "TExtensionJsPlayer.CloseRecording", "", R::Boolean},
};

// Orders are named here by a string, not by an integer as in PlayOrders. A script that passes the
// number 12 to StartOrder is refused by ConvertScriptArgs, while "12" as text is accepted.
constexpr std::array kDownOrders{
    PageMethod{"GetCount", "TExtensionJsDownOrders.GetCount", "", R::Integer},
    PageMethod{"GetData", "TExtensionJsDownOrders.GetData", "ii", R::String},
    PageMethod{"StartAll", "TExtensionJsDownOrders.StartAll", "", R::Boolean},
    PageMethod{"StopAll", "TExtensionJsDownOrders.StopAll", "", R::Boolean},
    PageMethod{"StartOrder", "TExtensionJsDownOrders.StartOrder", "s", R::Boolean},
    PageMethod{"StopOrder", "TExtensionJsDownOrders.StopOrder", "s", R::Boolean},
    PageMethod{"DeleteOrder", "TExtensionJsDownOrders.DeleteOrder", "s", R::Boolean},
};

constexpr std::array kDownHistories{
    PageMethod{"GetCount", "TExtensionJsDownHistories.GetCount", "", R::Integer},
    PageMethod{"GetData", "TExtensionJsDownHistories.GetData", "ii", R::String},
};

// A table takes effect only when it is listed here, since the lookup and PageObjects read nothing
// else. Short names such as GetCount repeat between objects; the message names with their prefix
// keep them apart.
const std::array kObjects{
    PageObject{"Window", "TExtensionJsWindow", kWindow},
    PageObject{"Application", "TExtensionJsApplication", kApplication},
    PageObject{"PlayOrders", "TExtensionJsPlayOrders", kPlayOrders},
    PageObject{"PlayHistories", "TExtensionJsPlayHistories", kPlayHistories},
    PageObject{"Player", "TExtensionJsPlayer", kPlayer},
    PageObject{"DownOrders", "TExtensionJsDownOrders", kDownOrders},
    PageObject{"DownHistories", "TExtensionJsDownHistories", kDownHistories},
};

// Script numbers are doubles, and casting one outside the int32_t range is undefined in C++, so
// this test must come before the cast. 3.0 passes; 3.5, NaN, infinity and 2147483648 do not. Both
// limits are exactly representable as doubles, so the comparisons are not rounded.
bool IsWholeInt32(double v) {
  return std::isfinite(v) && std::trunc(v) == v && v >= -2147483648.0 && v <= 2147483647.0;
}

}  // namespace

// Any letter other than i or b counts as a string, so a mistyped letter in a table raises no error
// and makes the parameter a string. The index is not checked here; ConvertScriptArgs stays in
// range by matching the argument count with ParamCount() first.
ParamType PageMethod::Param(size_t i) const {
  switch (params[i]) {
    case 'i': return ParamType::Integer;
    case 'b': return ParamType::Boolean;
    default: return ParamType::String;
  }
}

std::span<const PageObject> PageObjects() { return kObjects; }

// Goes through the tables in kObjects order and returns the first exact, case-sensitive match. The
// result points into the constant tables, so the caller must not free it and may keep it.
const PageMethod* FindPageMethod(std::string_view messageName) {
  for (const PageObject& object : kObjects)
    for (const PageMethod& method : object.methods)
      if (method.messageName == messageName) return &method;
  // An unknown name gives null, which the caller has to test before using the entry.
  return nullptr;
}

// All or nothing: the first argument that does not fit discards those already converted, so a
// handler never sees a partial list. For AddCount ("iss"), the values 2, "a", "b" give the integer
// 2 and two strings, while 2.5, "a", "b" give nullopt.
std::optional<PageArgs> ConvertScriptArgs(const PageMethod& method, std::span<const ScriptArg> args) {
  // The count must match exactly: missing arguments get no default and extra ones are not ignored.
  // This also keeps method.Param(i) within the letters in the loop below.
  if (args.size() != method.ParamCount()) return std::nullopt;
  PageArgs out;
  out.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const ScriptArg& a = args[i];
    switch (method.Param(i)) {
      case ParamType::Integer:
        // A boolean is accepted for an integer and stored as the number 1 or 0, not as a bool.
        // Numbers must be whole and in range; nothing is rounded or clamped.
        if (a.kind == ScriptArg::Kind::Boolean) out.emplace_back(int32_t{a.boolean ? 1 : 0});
        else if (a.kind == ScriptArg::Kind::Number && IsWholeInt32(a.number))
          out.emplace_back(static_cast<int32_t>(a.number));
        else return std::nullopt;
        break;
      case ParamType::Boolean:
        // Apart from real booleans only the numbers 0 and 1 pass. This is stricter than script
        // truthiness: 2 or a non-empty string is refused instead of counting as true.
        if (a.kind == ScriptArg::Kind::Boolean) out.emplace_back(a.boolean);
        else if (a.kind == ScriptArg::Kind::Number && (a.number == 0 || a.number == 1)) out.emplace_back(a.number == 1);
        else return std::nullopt;
        break;
      case ParamType::String:
        // Strings are never made from other kinds, so a number or boolean in this place refuses
        // the whole call.
        if (a.kind != ScriptArg::Kind::String) return std::nullopt;
        out.emplace_back(a.text);
        break;
    }
  }
  // For a method without parameters this is an empty list inside a filled optional, which is
  // success; callers must test the optional, not whether the list is empty.
  return out;
}

}  // namespace korvela
