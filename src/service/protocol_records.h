#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "state/user_records.h"
#include "update/update_result.h"  // TUpdateResult: the update notice, shared with the update launcher

namespace korvela {

// The service protocol's records. Writers give compact JSON in the member order the
// service and the pages expect; readers start from the zero record and read each
// member on its own, so one bad member never costs the others.

enum TDetectResultStatus : int32_t { drtNone = 0, drtDisbled = 1, drtEnabled = 2 };
enum TNotifyPlayerPropertyId : int32_t {
  nppiUnKnown = 0,
  nppiStatus = 1,
  nppiVolume = 2,
  nppiWithVoice = 3,
  nppiIsMute = 4,
  nppiOrderMode = 5,
  nppiPlaying = 6
};
enum TNotifyPlayOrderActionId : int32_t { npoiUnKnown = 0, npoiAdd = 1, npoiDelete = 2, npoiClear = 3, npoiReset = 4 };
enum TNotifyPlayFileActionId : int32_t {
  npfiUnKnown = 0,
  npfiStart = 1,
  npfiEnd = 2,
  npfiBackward = 3,
  npfiForward = 4
};

// Accounts.
struct TKxAccount {
  std::string UserName, Email, Mobile;
  bool operator==(const TKxAccount&) const = default;
};
struct TUserRight {
  std::string FuncName;
  int32_t Level = 0;
  bool operator==(const TUserRight&) const = default;
};
struct TUserAction {
  std::string ActName;
  int32_t Count = 0;
  bool operator==(const TUserAction&) const = default;
};
using TUserRights = std::vector<TUserRight>;
using TUserActions = std::vector<TUserAction>;
struct TPlayRights {
  int32_t RatedCacheSpeed = 0;
  int32_t RatedDownSpeed = 0;
  bool operator==(const TPlayRights&) const = default;
};

// Application configuration.
struct TKxExeInfo {
  std::string FileName, FileVersion, TelnetVersion, AppVersion;
};
struct TAppConfigRequest {
  TKxExeInfo ExeInfo;
};
struct TAppUrl {
  std::string UrlName, UrlValue;
  bool operator==(const TAppUrl&) const = default;
};
using TAppUrls = std::vector<TAppUrl>;
struct TAppFrequency {
  int32_t Interval = 0, OfflineDetect = 0, SpeedDetect = 0, MailDetect = 0, RepeatHit = 0;
  bool operator==(const TAppFrequency&) const = default;
};
struct TUpgradeInfo {
  TInstallInfo Install;
  TUpdateResult Update;
  bool operator==(const TUpgradeInfo&) const = default;
};
struct TCacheServer {
  std::string ServerID;  // travels as "ServerId"
  std::string SpeedTest;
  bool operator==(const TCacheServer&) const = default;
};
struct TAppConfigResult {
  std::string AppKey;
  TAppUrls AppUrls;
  TAppFrequency AppFrequency;
  TUpgradeInfo UpgradeInfo;
  std::vector<TCacheServer> CacheServers;
  bool operator==(const TAppConfigResult&) const = default;
};

// Songs.
struct TMyInfoRequest {
  int32_t UserId = 0;
};
struct TSongAddrRequest {
  std::string SongNumber;
  int32_t UserId = 0;
};
struct TSongRights {
  int32_t Code = 0, RatedSpeed = 0;
  std::string Reason;
  bool operator==(const TSongRights&) const = default;
};
struct TAdSetting {
  std::string Url;
  int32_t Second = 0, Start = 0, Mode = 0, Position = 0;
  std::string Size;
  bool operator==(const TAdSetting&) const = default;
};
struct TSongAddrResult {
  TSongRights Rights;
  std::string SongNumber, FileUrl;
  int32_t VoiceChannel = 0;
  std::string Key;
  TAdSetting Ad;
  bool operator==(const TSongAddrResult&) const = default;
};

// Log-in.
struct TLoginRequest {
  std::string UserName, Password;
  std::string ExeInfos, EnvInfos, PlayerInfos;  // JSON object texts, sent as strings
  int32_t ReferId = 0;
};
struct TLoginResult {
  int32_t Code = 0;  // > 0: logged in
  std::string Reason;
  TKxAccount AccountInfo;
  TKxUser UserInfo;
  std::string UserKey;
  TUserRights UserRights;
  TUserActions UserActions;
  TPlayRights PlayRights;
  bool operator==(const TLoginResult&) const = default;
};

// Status report and notifications.
struct TNotifyMyStatusInfo {
  int32_t UserId = 0;
  bool IsOnline = false;
  int32_t OnlSecond = 0, VipSecond = 0, IdleSecond = 0, PlaySecond = 0;
  TTrafficInfo CacheTraffic;
  std::vector<TTrafficInfo> DownTraffic;
  int32_t Request = 0;  // 1 offline check, 2 speed check, 4 mail check
};
struct TNotifyMyStatusResult {
  bool DisableOnline = false;
  TKxVip Vip;
  int32_t RateCacheSpeed = 0, NewMail = 0;
  bool operator==(const TNotifyMyStatusResult&) const = default;
};
struct TNotifyMyPlayerProperty {
  int32_t PropertyId = 0;
  std::string PropertyValue;
};
struct TNotifyMyPlayerInfo {
  int32_t UserId = 0;
  std::vector<TNotifyMyPlayerProperty> Properties;
};
struct TNotifyMyOrderInfo {
  int32_t UserId = 0, Action = 0;
  std::string Orders;
};
struct TNotifyMyPlayFileInfo {
  int32_t UserId = 0, Action = 0;
  std::string SongNumber;
  int32_t PlaySecond = 0;
};
struct TNotifyMyActionInfo {
  int32_t UserId = 0, Action = 0;
  std::string ObjectId, ActResult;
};
struct TNotifyMyErrorInfo {
  int32_t UserId = 0;
  std::string SongNumber, Source, ErrCode, ErrDescription;
};
struct TServerTester {
  std::string ServerId, DownUrl;
  int32_t UsedTime = 0, WorkSize = 0;
};
struct TNotifyMyTestInfo {
  int32_t UserId = 0;
  std::string Summary;
  int32_t RepeatTimes = 0;
  std::vector<TServerTester> ServerTesters;
};

// Diagnosis.
struct TPortalRunInfo {
  std::string PortalName;
  int32_t Status = 0;
  std::string Reason;
  bool operator==(const TPortalRunInfo&) const = default;
};
struct TDetectorResult {
  int32_t Status = drtNone;  // TDetectResultStatus, read as a number
  std::string Notice;
  std::vector<TPortalRunInfo> Portals;
  bool operator==(const TDetectorResult&) const = default;
};

// Writers (escaping writer: pure ASCII).
std::string ToJson(const TKxVip& r);
std::string ToJson(const TKxAccount& r);
std::string ToJson(const TKxUser& r);
std::string ToJson(const TUserRights& r);
std::string ToJson(const TUserActions& r);
std::string ToJson(const TPlayRights& r);
std::string ToJson(const TKxExeInfo& r);
std::string ToJson(const TAppConfigRequest& r);
std::string ToJson(const TAppUrls& r);
std::string ToJson(const TMyInfoRequest& r);
std::string ToJson(const TSongAddrRequest& r);
std::string ToJson(const TLoginRequest& r);
std::string ToJson(const TLoginResult& r);
std::string ToJson(const TTrafficInfo& r);
std::string ToJson(const std::vector<TTrafficInfo>& r);
std::string ToJson(const TNotifyMyStatusInfo& r);
std::string ToJson(const TNotifyMyPlayerProperty& r);
std::string ToJson(const TNotifyMyPlayerInfo& r);
std::string ToJson(const TNotifyMyOrderInfo& r);
std::string ToJson(const TNotifyMyPlayFileInfo& r);
std::string ToJson(const TNotifyMyActionInfo& r);
std::string ToJson(const TNotifyMyErrorInfo& r);
std::string ToJson(const TServerTester& r);
std::string ToJson(const TNotifyMyTestInfo& r);

// Readers: `out` is reset to the zero record, then filled member by member.
// They never throw; the result says whether the text was a JSON object at all.
bool FromJson(std::string_view text, TKxVip& out);
bool FromJson(std::string_view text, TKxAccount& out);
bool FromJson(std::string_view text, TKxUser& out);
bool FromJson(std::string_view text, TUserRights& out);
bool FromJson(std::string_view text, TUserActions& out);
bool FromJson(std::string_view text, TPlayRights& out);
bool FromJson(std::string_view text, TAppUrls& out);
bool FromJson(std::string_view text, TAppFrequency& out);
bool FromJson(std::string_view text, TInstallInfo& out);
bool FromJson(std::string_view text, TUpdateResult& out);
bool FromJson(std::string_view text, TUpgradeInfo& out);
bool FromJson(std::string_view text, TCacheServer& out);
bool FromJson(std::string_view text, TAppConfigResult& out);
bool FromJson(std::string_view text, TSongRights& out);
bool FromJson(std::string_view text, TAdSetting& out);
bool FromJson(std::string_view text, TSongAddrResult& out);
bool FromJson(std::string_view text, TLoginResult& out);
bool FromJson(std::string_view text, TNotifyMyStatusResult& out);
bool FromJson(std::string_view text, TPortalRunInfo& out);
bool FromJson(std::string_view text, TDetectorResult& out);

// True when `body` is a JSON object with a top-level "Error" member that holds a
// number (any: 0, fractions and numbers beyond 32 bits included), true or false, or
// a text of decimal digits (an optional sign first, any length), whatever its value.
// Words, null, arrays and objects there are no error.
bool HasServiceError(std::string_view body);

// One request's form fields in order: "VER=<version>", "CMD=<command>", "PARAMS=<json>".
using TRequestFields = std::vector<std::string>;
TRequestFields MakeRequestFields(const std::string& version, std::string_view command, const std::string& paramsJson);

}  // namespace korvela
