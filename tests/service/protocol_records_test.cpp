#include "service/protocol_records.h"

#include <gtest/gtest.h>

namespace korvela {
namespace {

// An "Error" member that holds any number (0, fractions and numbers beyond 64 bits
// included), a boolean or an integer text marks a failed answer; words, null,
// arrays and objects do not.
TEST(ProtocolRecords, AnyErrorMemberMakesAServiceError) {
  // The rows turn on the presence of a top-level "Error" key, not on its value: 0, false, null, an
  // empty text and an array all count. Large numbers guard against narrowing; 4294967296 is 2^32
  // and its low 32 bits are zero. A key in lower case, inside another object or inside a top-level
  // array does not count, nor does text that is not JSON.
  struct Case {
    const char* body;
    bool error;
  };
  // One body a row reads better than the packed layout.
  // clang-format off
  const Case cases[] = {
      {R"({"Error":0})", true},
      {R"({"Error":"0"})", true},
      {R"({"Error":-3,"Reason":"x"})", true},
      {R"({"Error":1.0,"FileUrl":""})", true},
      {R"({"Error":0.0})", true},
      {R"({"Error":1.5})", true},
      {R"({"Error":-2e3})", true},
      {R"({"Error":4294967296})", true},
      {R"({"Error":-9223372036854775808})", true},
      {R"({"Error":18446744073709551615})", true},
      {R"({"Error":123456789012345678901234567890})", true},
      {R"({"Error":"4294967296"})", true},
      {R"({"Error":"-12345678901234567890"})", true},
      {R"({"Error":"+7"})", true},
      {R"({"Error":true})", true},
      {R"({"Error":false})", true},
      {R"({"Error":"fatal"})", true},
      {R"({"Error":"12a"})", true},
      {R"({"Error":"1.0"})", true},
      {R"({"Error":""})", true},
      {R"({"Error":"+-7"})", true},
      {R"({"Error":" 7"})", true},
      {R"({"Error":null})", true},
      {R"({"Error":[1]})", true},
      {R"({"Error":{"Code":1}})", true},
      {R"({"Reason":"no error"})", false},
      {R"({"error":1})", false},
      {R"({"Inner":{"Error":1}})", false},
      {"not json at all", false},
      {"", false},
      {R"([{"Error":1}])", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(HasServiceError(c.body), c.error) << c.body;
}

TEST(ProtocolRecords, ReadersStartFromZeroAndReadEachMemberOnItsOwn) {
  TSongAddrResult song;
  // Stale content that the reader must replace.
  song.FileUrl = "left over";
  // The return value tells whether the text was read as a whole; members of the wrong type do not
  // turn it false.
  EXPECT_TRUE(FromJson(R"({"SongNumber":123,"FileUrl":"http://h/s.mp4","VoiceChannel":"2","Key":null,
                          "Rights":{"Code":"x","RatedSpeed":300},"Ad":"not an object"})",
                       song));
  // A number is accepted where text is expected, and the quoted "2" below where a number is
  // expected.
  EXPECT_EQ(song.SongNumber, "123");
  EXPECT_EQ(song.FileUrl, "http://h/s.mp4");
  EXPECT_EQ(song.VoiceChannel, 2);
  EXPECT_EQ(song.Key, "");
  // "x" falls back to 0 without stopping its neighbour RatedSpeed from being read.
  EXPECT_EQ(song.Rights.Code, 0);
  EXPECT_EQ(song.Rights.RatedSpeed, 300);
  EXPECT_EQ(song.Ad, TAdSetting{});

  // Integers: numbers or digit strings only.
  TAppFrequency f;
  // Only "15000" survives. 2.5 becomes 0, not 2, and the boolean is not taken as 1.
  FromJson(R"({"Interval":"15000","OfflineDetect":2.5,"SpeedDetect":"","MailDetect":"ten","RepeatHit":true})", f);
  EXPECT_EQ(f, (TAppFrequency{15000, 0, 0, 0, 0}));

  // Booleans: literals, numbers, and both as text.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{{"true", true},
                                                                                {"false", false},
                                                                                {"1", true},
                                                                                {"0", false},
                                                                                {"\"true\"", true},
                                                                                {"\"1\"", true},
                                                                                {"\"0\"", false},
                                                                                {"\"yes\"", false},
                                                                                {"null", false}}) {
    TNotifyMyStatusResult r;
    // The text is spliced in bare, so 1 arrives as a JSON number and "\"1\"" as a JSON string.
    FromJson(R"({"DisableOnline":)" + text + R"(,"NewMail":4})", r);
    EXPECT_EQ(r.DisableOnline, expected) << text;
    // NewMail comes after the tested member, so this shows that reading goes on past a value that
    // is not understood.
    EXPECT_EQ(r.NewMail, 4);
  }

  TKxUser garbage;
  garbage.UserId = 7;
  // Unparsable text returns false and still clears the record: the 7 set above must not survive.
  EXPECT_FALSE(FromJson("<html>", garbage));
  EXPECT_EQ(garbage, TKxUser{});
}

TEST(ProtocolRecords, CacheServerKeyIsServerIdExactly) {
  TAppConfigResult config;
  FromJson(
      R"({"CacheServers":[{"ServerId":"a","SpeedTest":"http://a/t"},{"ServerID":"b","SpeedTest":"http://b/t"},7]})",
      config);
  // The stray 7 in the array is kept as an empty entry, so the count and positions match the
  // document.
  ASSERT_EQ(config.CacheServers.size(), 3u);
  EXPECT_EQ(config.CacheServers[0], (TCacheServer{"a", "http://a/t"}));
  // "ServerID" differs only in case and is not matched; the other member of that entry is still
  // read.
  EXPECT_EQ(config.CacheServers[1], (TCacheServer{"", "http://b/t"}));
  EXPECT_EQ(config.CacheServers[2], TCacheServer{});
}

TEST(ProtocolRecords, ZeroServiceDateReadsAsZeroAndWritesAsThe1899Date) {
  TKxVip vip;
  FromJson(R"({"VipId":3,"VipName":"Gold","EndDate":"0000-00-00 00:00:00","RemainDays":"5"})", vip);
  // Dates are held as day counts in a floating-point value. Zero is the "no date" value, and it is
  // day 1899/12/30 when written.
  EXPECT_EQ(vip.EndDate, 0.0);
  EXPECT_EQ(vip.RemainDays, 5);
  EXPECT_EQ(ToJson(vip), R"({"VipId":3,"VipName":"Gold","EndDate":"1899\/12\/30 00:00:00","RemainDays":5})");

  FromJson(R"({"EndDate":"2030-01-31 23:59:59"})", vip);
  EXPECT_EQ(FormatDateTime(vip.EndDate), "2030/01/31 23:59:59");
  // vip still holds the 2030 date here; text that is no date must bring it back to zero.
  FromJson(R"({"EndDate":"someday"})", vip);
  EXPECT_EQ(vip.EndDate, 0.0);
}

TEST(ProtocolRecords, RequestTextsAreExact) {
  // The parameters stay plain JSON in the third field; no form encoding is applied at this stage.
  EXPECT_EQ(MakeRequestFields("2.1", "GET_MYINFO", ToJson(TMyInfoRequest{12})),
            (TRequestFields{"VER=2.1", "CMD=GET_MYINFO", R"(PARAMS={"UserId":12})"}));

  TLoginRequest login;
  login.UserName = "张三";
  login.Password = "p\"w/1";
  login.ExeInfos = R"({"korvela":"1.0.0.0"})";
  login.EnvInfos = R"({"Os":"张"})";
  // ExeInfos and EnvInfos hold JSON as text, so they are written as strings with their inner
  // quotes escaped, not as nested objects.
  EXPECT_EQ(ToJson(login), R"({"UserName":"\u5F20\u4E09","Password":"p\"w\/1","ExeInfos":"{\"korvela\":\"1.0.0.0\"}",)"
                           R"("EnvInfos":"{\"Os\":\"\u5F20\"}","PlayerInfos":"","ReferId":0})");

  // The initializer gives the song number first, but the text starts with UserId: key order is set
  // by the writer, not by the field order.
  EXPECT_EQ(ToJson(TSongAddrRequest{"0042", 7}), R"({"UserId":7,"SongNumber":"0042"})");

  TNotifyMyStatusInfo status;
  status.UserId = 5;
  status.IsOnline = true;
  status.OnlSecond = 20;
  // IsOnline is written as 1 or 0, not as true or false, and unset members are still written with
  // their zero values.
  EXPECT_EQ(ToJson(status), R"({"UserId":5,"IsOnline":1,"OnlSecond":20,"VipSecond":0,"IdleSecond":0,"PlaySecond":0,)"
                            R"("CacheTraffic":{"Domain":"","Speed":0},"DownTraffic":[],"Request":0})");
  status.IsOnline = false;
  status.DownTraffic = {{"a.example", 3}, {"b.example", 4}};
  EXPECT_NE(ToJson(status).find(R"("IsOnline":0)"), std::string::npos);
  EXPECT_NE(ToJson(status).find(R"("DownTraffic":[{"Domain":"a.example","Speed":3},{"Domain":"b.example","Speed":4}])"),
            std::string::npos);

  TNotifyMyTestInfo test{9, "b;a", 2, {{"b", "http://b/t", 120, 4096}}};
  EXPECT_EQ(ToJson(test), R"({"UserId":9,"Summary":"b;a","RepeatTimes":2,"ServerTesters":)"
                          R"([{"ServerId":"b","DownUrl":"http:\/\/b\/t","UsedTime":120,"WorkSize":4096}]})");
}

TEST(ProtocolRecords, NameValueListsKeepDocumentOrderAndRoundTrip) {
  const std::string urls = R"({"Zeta":"http:\/\/z\/","Alpha":"http:\/\/a\/"})";
  TAppUrls list;
  FromJson(urls, list);
  ASSERT_EQ(list.size(), 2u);
  // Zeta before Alpha: a reader that went through a sorted map would swap them.
  EXPECT_EQ(list[0], (TAppUrl{"Zeta", "http://z/"}));
  EXPECT_EQ(list[1], (TAppUrl{"Alpha", "http://a/"}));
  EXPECT_EQ(ToJson(list), urls);

  TLoginResult login;
  FromJson(R"({"Code":1,"Reason":"ok","UserInfo":{"UserId":12,"NickName":"A","Photo":"p","Vip":{"VipId":1}},
               "UserKey":"k","UserRights":{"Sing":2,"Download":"1","Bad":"x"},"UserActions":{"Login":3},
               "PlayRights":{"RatedCacheSpeed":512}})",
           login);
  // "Bad" keeps its place with value 0; an unreadable value does not drop the name from the list.
  EXPECT_EQ(login.UserRights, (TUserRights{{"Sing", 2}, {"Download", 1}, {"Bad", 0}}));
  EXPECT_EQ(login.UserActions, (TUserActions{{"Login", 3}}));
  // Written back for the page in the record's key order; the user as UserId, NickName, Vip, Photo.
  const std::string text = ToJson(login);
  // AccountInfo was absent from the input and is still written, with empty texts.
  EXPECT_EQ(
      text.rfind(R"({"Code":1,"Reason":"ok","AccountInfo":{"UserName":"","Email":"","Mobile":""},"UserInfo":)", 0), 0u);
  // Photo preceded Vip in the input but follows it here, so the output order does not depend on
  // what was read.
  EXPECT_NE(text.find(R"("UserInfo":{"UserId":12,"NickName":"A","Vip":{"VipId":1,)"), std::string::npos);
  EXPECT_NE(text.find(R"("Photo":"p"},"UserKey":"k","UserRights":{"Sing":2,"Download":1,"Bad":0},)"
                      R"("UserActions":{"Login":3},"PlayRights":{"RatedCacheSpeed":512,"RatedDownSpeed":0}})"),
            std::string::npos);
  TLoginResult again;
  // The unset EndDate goes out as the 1899 date and must come back as zero for the records to be
  // equal.
  FromJson(text, again);
  EXPECT_EQ(again, login);
}

TEST(ProtocolRecords, DiagnosisAndConfigurationRead) {
  TDetectorResult d;
  FromJson(R"({"Status":"1","Notice":"维护","Portals":[{"PortalName":"a","Status":2,"Reason":"r"}]})", d);
  // The quoted "1" must compare equal to the enumerator, so status values are read as leniently as
  // other integers.
  EXPECT_EQ(d.Status, drtDisbled);
  EXPECT_EQ(d.Notice, "维护");
  EXPECT_EQ(d.Portals, (std::vector<TPortalRunInfo>{{"a", 2, "r"}}));

  TAppConfigResult c;
  FromJson(R"({"AppKey":"k","UpgradeInfo":{"Install":{"Necessary":2,"Url":"u"},
              "Update":{"ReleaseDate":"2026-05-01 08:00:00","PackageId":"p","Urls":["a","b"]}}})",
           c);
  EXPECT_EQ(c.UpgradeInfo.Install, (TInstallInfo{2, "u"}));
  EXPECT_EQ(c.UpgradeInfo.Update.Urls, (std::vector<std::string>{"a", "b"}));
  // Dates are read with dashes and formatted with slashes.
  EXPECT_EQ(FormatDateTime(c.UpgradeInfo.Update.ReleaseDate), "2026/05/01 08:00:00");
  // A group missing from the document is left at its zero value.
  EXPECT_EQ(c.AppFrequency, TAppFrequency{});
}

}  // namespace
}  // namespace korvela
