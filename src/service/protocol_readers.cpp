// The JSON forms the client reads from the service (and from itself, for the pages).
#include "service/protocol_records.h"
#include "state/json_members.h"

namespace korvela {
namespace {

using namespace json_member;

// The Read overloads fill a record that the caller has already zeroed, and are chosen by the
// record's type, so a nested record is read in place by another plain Read call.
void Read(const Json& j, TKxVip& r) {
  r.VipId = Integer(j, "VipId");
  r.VipName = Text(j, "VipName");
  r.EndDate = DateTime(j, "EndDate");
  r.RemainDays = Integer(j, "RemainDays");
}

void Read(const Json& j, TKxAccount& r) {
  r.UserName = Text(j, "UserName");
  r.Email = Text(j, "Email");
  r.Mobile = Text(j, "Mobile");
}

void Read(const Json& j, TKxUser& r) {
  r.UserId = Integer(j, "UserId");
  r.NickName = Text(j, "NickName");
  r.Photo = Text(j, "Photo");
  Nested(j, "Vip", [&](const Json& m) { Read(m, r.Vip); });
}

// A name/value object: every member in document order.
template <class T, class F>
void ReadPairs(const Json& j, std::vector<T>& out, F&& make) {
  // Only object iterators have a key, so j has to be an object. Entries are appended without
  // clearing out, which relies on the reset in ReadText.
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(make(it.key(), it.value()));
}

void Read(const Json& j, TUserRights& r) {
  // A value that AsInteger cannot convert gives level 0 and keeps the entry, so the name is still
  // listed.
  ReadPairs(j, r, [](const std::string& k, const Json& v) { return TUserRight{k, AsInteger(v).value_or(0)}; });
}

void Read(const Json& j, TUserActions& r) {
  ReadPairs(j, r, [](const std::string& k, const Json& v) { return TUserAction{k, AsInteger(v).value_or(0)}; });
}

void Read(const Json& j, TAppUrls& r) {
  ReadPairs(j, r, [](const std::string& k, const Json& v) {
    std::string value;
    // A string is taken as it is, because dump() would add quotes and escapes. Other values become
    // their JSON text and null becomes empty: "/a", 80 and null give "/a", "80" and "", each
    // keeping its entry.
    if (v.is_string()) value = v.get<std::string>();
    else if (!v.is_null()) value = v.dump();
    return TAppUrl{k, value};
  });
}

void Read(const Json& j, TPlayRights& r) {
  r.RatedCacheSpeed = Integer(j, "RatedCacheSpeed");
  r.RatedDownSpeed = Integer(j, "RatedDownSpeed");
}

void Read(const Json& j, TAppFrequency& r) {
  r.Interval = Integer(j, "Interval");
  r.OfflineDetect = Integer(j, "OfflineDetect");
  r.SpeedDetect = Integer(j, "SpeedDetect");
  r.MailDetect = Integer(j, "MailDetect");
  r.RepeatHit = Integer(j, "RepeatHit");
}

void Read(const Json& j, TInstallInfo& r) {
  r.Necessary = Integer(j, "Necessary");
  r.Url = Text(j, "Url");
}

void Read(const Json& j, TUpdateResult& r) {
  r.ReleaseDate = DateTime(j, "ReleaseDate");
  r.PackageId = Text(j, "PackageId");
  Elements(j, "Urls", [&](const Json& e) {
    // Here, unlike in TAppUrls, an unsuitable element is dropped, so positions can shift: "a",
    // null, 7 gives two entries, "a" and "7".
    if (e.is_string()) r.Urls.push_back(e.get<std::string>());
    else if (e.is_number_integer() || e.is_number_unsigned()) r.Urls.push_back(e.dump());
  });
}

void Read(const Json& j, TUpgradeInfo& r) {
  Nested(j, "Install", [&](const Json& m) { Read(m, r.Install); });
  Nested(j, "Update", [&](const Json& m) { Read(m, r.Update); });
}

void Read(const Json& j, TCacheServer& r) {
  r.ServerID = Text(j, "ServerId");
  r.SpeedTest = Text(j, "SpeedTest");
}

// ReadObjects finds Read by ordinary lookup at its own definition, since argument-dependent lookup
// does not search this unnamed namespace. A reader defined further down must therefore be declared
// above the template, or reading the Portals array would not compile.
void Read(const Json& j, TPortalRunInfo& r);

// Array elements that are objects, each read on its own.
template <class T>
void ReadObjects(const Json& j, std::string_view key, std::vector<T>& out) {
  Elements(j, key, [&](const Json& e) {
    T item;
    // An element that is not an object is still added, as a zero record, so the entries keep their
    // places: an object followed by 5 gives two items, the second one blank.
    if (e.is_object()) Read(e, item);
    out.push_back(std::move(item));
  });
}

void Read(const Json& j, TAppConfigResult& r) {
  r.AppKey = Text(j, "AppKey");
  Nested(j, "AppUrls", [&](const Json& m) { Read(m, r.AppUrls); });
  Nested(j, "AppFrequency", [&](const Json& m) { Read(m, r.AppFrequency); });
  Nested(j, "UpgradeInfo", [&](const Json& m) { Read(m, r.UpgradeInfo); });
  ReadObjects(j, "CacheServers", r.CacheServers);
}

void Read(const Json& j, TSongRights& r) {
  r.Code = Integer(j, "Code");
  r.RatedSpeed = Integer(j, "RatedSpeed");
  r.Reason = Text(j, "Reason");
}

void Read(const Json& j, TAdSetting& r) {
  r.Url = Text(j, "Url");
  r.Second = Integer(j, "Second");
  r.Start = Integer(j, "Start");
  r.Mode = Integer(j, "Mode");
  r.Position = Integer(j, "Position");
  r.Size = Text(j, "Size");
}

void Read(const Json& j, TSongAddrResult& r) {
  Nested(j, "Rights", [&](const Json& m) { Read(m, r.Rights); });
  // TPortals::GetSongAddr takes an empty SongNumber as the sign to fill in the number asked for,
  // so a placeholder text here would defeat that.
  r.SongNumber = Text(j, "SongNumber");
  r.FileUrl = Text(j, "FileUrl");
  r.VoiceChannel = Integer(j, "VoiceChannel");
  r.Key = Text(j, "Key");
  Nested(j, "Ad", [&](const Json& m) { Read(m, r.Ad); });
}

void Read(const Json& j, TLoginResult& r) {
  // This is the service's verdict on the log-in, separate from the request code that
  // TPortals::DoLogin returns.
  r.Code = Integer(j, "Code");
  r.Reason = Text(j, "Reason");
  Nested(j, "AccountInfo", [&](const Json& m) { Read(m, r.AccountInfo); });
  Nested(j, "UserInfo", [&](const Json& m) { Read(m, r.UserInfo); });
  r.UserKey = Text(j, "UserKey");
  Nested(j, "UserRights", [&](const Json& m) { Read(m, r.UserRights); });
  Nested(j, "UserActions", [&](const Json& m) { Read(m, r.UserActions); });
  Nested(j, "PlayRights", [&](const Json& m) { Read(m, r.PlayRights); });
}

void Read(const Json& j, TNotifyMyStatusResult& r) {
  r.DisableOnline = Boolean(j, "DisableOnline");
  Nested(j, "Vip", [&](const Json& m) { Read(m, r.Vip); });
  // Spelled without the "d" that RatedCacheSpeed has in TPlayRights; the two are separate members
  // of the protocol.
  r.RateCacheSpeed = Integer(j, "RateCacheSpeed");
  r.NewMail = Integer(j, "NewMail");
}

void Read(const Json& j, TPortalRunInfo& r) {
  r.PortalName = Text(j, "PortalName");
  r.Status = Integer(j, "Status");
  r.Reason = Text(j, "Reason");
}

void Read(const Json& j, TDetectorResult& r) {
  // The number is not checked against TDetectResultStatus, so a caller has to expect values
  // outside the enum.
  r.Status = Integer(j, "Status");
  r.Notice = Text(j, "Notice");
  ReadObjects(j, "Portals", r.Portals);
}

// Shared body of the FromJson overloads. It has to stay below every Read it calls, for the same
// lookup reason as with ReadObjects.
template <class T>
bool ReadText(std::string_view text, T& out) {
  // Resetting before parsing leaves a zero record even when false is returned, and gives the
  // appending readers empty vectors. For the same reason text must not point into a string held by
  // out, which would be gone before it is parsed.
  out = T{};
  const auto j = ParseObject(text);
  if (!j) return false;
  try {
    // Members are read in the order the Read overload lists them, so an exception that gets here
    // ends the reading at that point. If FileUrl of a TSongAddrResult threw, Rights and SongNumber
    // would stay filled, VoiceChannel, Key and Ad would stay zero, and the result would still be
    // true.
    Read(*j, out);
  } catch (const std::exception&) {
    // A member that cannot be read leaves the rest as far as they were read.
  }
  return true;
}

}  // namespace

// Each overload passes its record type to ReadText, which selects the matching Read. The list
// types are vectors of different element types, so they remain distinct overloads. A new record
// needs a Read above ReadText, a line here and a declaration in the header.
bool FromJson(std::string_view text, TKxVip& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TKxAccount& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TKxUser& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TUserRights& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TUserActions& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TPlayRights& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TAppUrls& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TAppFrequency& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TInstallInfo& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TUpdateResult& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TUpgradeInfo& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TCacheServer& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TAppConfigResult& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TSongRights& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TAdSetting& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TSongAddrResult& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TLoginResult& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TNotifyMyStatusResult& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TPortalRunInfo& out) { return ReadText(text, out); }
bool FromJson(std::string_view text, TDetectorResult& out) { return ReadText(text, out); }

// Parses the body on its own, apart from any FromJson call. A body that is not a JSON object, such
// as [1], gives false, so false alone does not show that the answer can be used.
bool HasServiceError(std::string_view body) {
  const auto j = ParseObject(body);
  if (!j) return false;
  // No result record has an "Error" member, so its value only says which failure it
  // is: whatever it holds (0, false, a fraction, a number beyond 32 bits, a word,
  // null), an answer that carries one is not an answer.
  return Member(*j, "Error") != nullptr;
}

}  // namespace korvela
