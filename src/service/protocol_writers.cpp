// The JSON forms the client writes: requests and the records handed to the pages.
#include "service/protocol_records.h"
#include "state/json_text_writer.h"

namespace korvela {
namespace {

// Joins the ToJson texts of the items into one array, keeping the vector's order. ToJson(item)
// depends on T, so the overload for the item type is picked where the template is used, which lets
// it stand above the writers it calls. An empty vector hands JsonArrayText an empty list.
template <class T>
std::string ArrayOf(const std::vector<T>& items) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const T& item : items) texts.push_back(ToJson(item));
  return JsonArrayText(texts);
}

}  // namespace

std::string ToJson(const TKxVip& r) {
  return JsonObjectWriter()
      .Integer("VipId", r.VipId)
      .String("VipName", r.VipName)
      .String("EndDate", FormatDateTime(r.EndDate))
      .Integer("RemainDays", r.RemainDays)
      .Text();
}

std::string ToJson(const TKxAccount& r) {
  return JsonObjectWriter().String("UserName", r.UserName).String("Email", r.Email).String("Mobile", r.Mobile).Text();
}

// The Vip member is itself an object whose text is already JSON, so it goes in through Raw; as a
// String it would arrive as quoted text rather than as a nested object.
std::string ToJson(const TKxUser& r) {
  return JsonObjectWriter()
      .Integer("UserId", r.UserId)
      .String("NickName", r.NickName)
      .Raw("Vip", ToJson(r.Vip))
      .String("Photo", r.Photo)
      .Text();
}

// Turns the list into one object whose member names come from the data: an entry with FuncName "a"
// and Level 2 becomes the member "a" with the value 2. An empty list gives an object without
// members, and a name listed twice is passed to the writer twice.
std::string ToJson(const TUserRights& r) {
  JsonObjectWriter w;
  for (const TUserRight& e : r) w.Integer(e.FuncName, e.Level);
  return w.Text();
}

std::string ToJson(const TUserActions& r) {
  JsonObjectWriter w;
  for (const TUserAction& e : r) w.Integer(e.ActName, e.Count);
  return w.Text();
}

std::string ToJson(const TPlayRights& r) {
  return JsonObjectWriter()
      .Integer("RatedCacheSpeed", r.RatedCacheSpeed)
      .Integer("RatedDownSpeed", r.RatedDownSpeed)
      .Text();
}

std::string ToJson(const TKxExeInfo& r) {
  return JsonObjectWriter()
      .String("FileName", r.FileName)
      .String("FileVersion", r.FileVersion)
      .String("TelnetVersion", r.TelnetVersion)
      .String("AppVersion", r.AppVersion)
      .Text();
}

std::string ToJson(const TAppConfigRequest& r) { return JsonObjectWriter().Raw("ExeInfo", ToJson(r.ExeInfo)).Text(); }

// Same shape as the rights: each UrlName becomes a member name and its address the value.
std::string ToJson(const TAppUrls& r) {
  JsonObjectWriter w;
  for (const TAppUrl& e : r) w.String(e.UrlName, e.UrlValue);
  return w.Text();
}

std::string ToJson(const TMyInfoRequest& r) { return JsonObjectWriter().Integer("UserId", r.UserId).Text(); }

// The JSON names UserId first, while StartGetSongAddr fills the record with the song number first.
// UserId is 0 when no user is logged in.
std::string ToJson(const TSongAddrRequest& r) {
  return JsonObjectWriter().Integer("UserId", r.UserId).String("SongNumber", r.SongNumber).Text();
}

// ExeInfos, EnvInfos and PlayerInfos are texts that DoLogIn has already built, and they travel as
// string values, not as nested objects. A switch to Raw would change the form the service
// receives.
std::string ToJson(const TLoginRequest& r) {
  return JsonObjectWriter()
      .String("UserName", r.UserName)
      .String("Password", r.Password)
      .String("ExeInfos", r.ExeInfos)
      .String("EnvInfos", r.EnvInfos)
      .String("PlayerInfos", r.PlayerInfos)
      .Integer("ReferId", r.ReferId)
      .Text();
}

// Code is the login's own verdict, separate from the result code of the request; FinishedDoLogin
// accepts the login when it is above 0.
std::string ToJson(const TLoginResult& r) {
  return JsonObjectWriter()
      .Integer("Code", r.Code)
      .String("Reason", r.Reason)
      .Raw("AccountInfo", ToJson(r.AccountInfo))
      .Raw("UserInfo", ToJson(r.UserInfo))
      .String("UserKey", r.UserKey)
      .Raw("UserRights", ToJson(r.UserRights))
      .Raw("UserActions", ToJson(r.UserActions))
      .Raw("PlayRights", ToJson(r.PlayRights))
      .Text();
}

std::string ToJson(const TTrafficInfo& r) {
  return JsonObjectWriter().String("Domain", r.Domain).Integer("Speed", r.Speed).Text();
}

std::string ToJson(const std::vector<TTrafficInfo>& r) { return ArrayOf(r); }

// IsOnline is written as the number 1 or 0, not as a JSON boolean. Request is a sum of the flags
// 1, 2 and 4 that ReportMyStatus sets, so 3 stands for the first two together.
std::string ToJson(const TNotifyMyStatusInfo& r) {
  return JsonObjectWriter()
      .Integer("UserId", r.UserId)
      .Integer("IsOnline", r.IsOnline ? 1 : 0)
      .Integer("OnlSecond", r.OnlSecond)
      .Integer("VipSecond", r.VipSecond)
      .Integer("IdleSecond", r.IdleSecond)
      .Integer("PlaySecond", r.PlaySecond)
      .Raw("CacheTraffic", ToJson(r.CacheTraffic))
      .Raw("DownTraffic", ToJson(r.DownTraffic))
      .Integer("Request", r.Request)
      .Text();
}

std::string ToJson(const TNotifyMyPlayerProperty& r) {
  return JsonObjectWriter().Integer("PropertyId", r.PropertyId).String("PropertyValue", r.PropertyValue).Text();
}

// The properties go out as an array of id and value objects, not as one object keyed by id.
std::string ToJson(const TNotifyMyPlayerInfo& r) {
  return JsonObjectWriter().Integer("UserId", r.UserId).Raw("Properties", ArrayOf(r.Properties)).Text();
}

std::string ToJson(const TNotifyMyOrderInfo& r) {
  return JsonObjectWriter().Integer("UserId", r.UserId).Integer("Action", r.Action).String("Orders", r.Orders).Text();
}

std::string ToJson(const TNotifyMyPlayFileInfo& r) {
  return JsonObjectWriter()
      .Integer("UserId", r.UserId)
      .Integer("Action", r.Action)
      .String("SongNumber", r.SongNumber)
      .Integer("PlaySecond", r.PlaySecond)
      .Text();
}

std::string ToJson(const TNotifyMyActionInfo& r) {
  return JsonObjectWriter()
      .Integer("UserId", r.UserId)
      .Integer("Action", r.Action)
      .String("ObjectId", r.ObjectId)
      .String("ActResult", r.ActResult)
      .Text();
}

std::string ToJson(const TNotifyMyErrorInfo& r) {
  return JsonObjectWriter()
      .Integer("UserId", r.UserId)
      .String("SongNumber", r.SongNumber)
      .String("Source", r.Source)
      .String("ErrCode", r.ErrCode)
      .String("ErrDescription", r.ErrDescription)
      .Text();
}

std::string ToJson(const TServerTester& r) {
  return JsonObjectWriter()
      .String("ServerId", r.ServerId)
      .String("DownUrl", r.DownUrl)
      .Integer("UsedTime", r.UsedTime)
      .Integer("WorkSize", r.WorkSize)
      .Text();
}

std::string ToJson(const TNotifyMyTestInfo& r) {
  return JsonObjectWriter()
      .Integer("UserId", r.UserId)
      .String("Summary", r.Summary)
      .Integer("RepeatTimes", r.RepeatTimes)
      .Raw("ServerTesters", ArrayOf(r.ServerTesters))
      .Text();
}

// Builds the three fields in the order VER, CMD, PARAMS, each as name, equals sign and value.
// Version "1", command "X" and parameters "{}" give "VER=1", "CMD=X" and "PARAMS={}". The values
// are joined in as they are, and the command is copied into a string first because a string_view
// cannot be appended with + here.
TRequestFields MakeRequestFields(const std::string& version, std::string_view command, const std::string& paramsJson) {
  return {"VER=" + version, "CMD=" + std::string(command), "PARAMS=" + paramsJson};
}

}  // namespace korvela
