/*
 * Answers a client's protocol commands over HTTP from built-in or configured data, and lets tests
 * make those answers fail, stall or change. A command posted to /telnet takes its pending failure,
 * is recorded, gets a session, and then receives the failure's reply, a fixed answer or a computed
 * one. The control routes change the same process-wide state that the protocol routes read, under
 * one mutex. That mutex is released before anything sleeps or sends a protocol answer, so one
 * delayed request does not hold up the others. RegisterProtocol must run before the server starts
 * handling requests, because it fills in the root folder and users without the lock.
 */
#include "protocol_service.h"

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvela::refservice {
namespace {

using Json = nlohmann::ordered_json;

// One injected failure; the defaults mean none. ms matters only to "slow" and "stall", code only
// to "status". A positive times is the number of requests still to be hit; zero or less never
// counts down.
struct Failure {
  std::string mode = "none";
  int ms = 0;
  int code = 500;
  int times = -1;  // -1: until told otherwise
};

// The mutex guards what changes while requests run. root is the exception: it is set at
// registration and read without the lock afterwards.
struct State {
  std::mutex mutex;
  std::filesystem::path root;
  std::set<std::string> sessions;
  std::map<std::string, Failure> failures;
  std::map<std::string, std::string> answers;
  int detectStatus = 2;
  Json received = Json::array();
  Json users;
};

// Rates are bytes per second: the client holds a song's download to its rate once
// the first two segments and the 2 MiB ahead of playback are in. A song's address
// answer fixes none (0), so the player paces the download to stay 8 MiB ahead of
// playback; the rate of a logged-in user is 4 MiB/s, well above what a karaoke
// video needs. (A rate like 512 would hold the rest of a long song to 512 bytes a
// second and starve its playback.)
constexpr int kRatedSpeed = 4194304;

// Built on first use and alive until the process ends, so the route handlers can reach it without
// capturing anything.
State& TheState() {
  static State s;
  return s;
}

Json DefaultUsers() {
  return Json::parse(R"([
    {"UserName":"alice","Password":"secret","UserId":12,"NickName":"Alice","Photo":"",
     "Vip":{"VipId":0,"VipName":"","EndDate":"0000-00-00 00:00:00","RemainDays":0}},
    {"UserName":"张三","Password":"123456","UserId":13,"NickName":"三哥","Photo":"",
     "Vip":{"VipId":3,"VipName":"黄金会员","EndDate":"2030-01-31 23:59:59","RemainDays":400}}
  ])");
}

Json LoadUsers(const std::filesystem::path& root) {
  std::ifstream in(root / "users.json");
  if (!in) return DefaultUsers();
  // With exceptions off, malformed JSON yields a discarded value, which is not an array and so
  // leads to the defaults. A valid empty array is kept and leaves no users at all.
  Json users = Json::parse(in, nullptr, false);
  return users.is_array() ? users : DefaultUsers();
}

std::string NewToken(size_t length) {
  // A mutex of its own, because HandleTelnet calls this while holding the state mutex, which is
  // not recursive, and Answer calls it without.
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(m);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < length; ++i) s += hex[rng() % 16];
  return s;
}

// Builds links from the Host header, so they lead back to whatever address the client used to get
// here.
std::string BaseUrl(const httplib::Request& req) { return "http://" + req.get_header_value("Host"); }

// The failure set for `cmd` (or for every command), counted down once taken.
Failure TakeFailure(const std::string& cmd) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // The command's own entry wins over "*". An entry with mode "none" is skipped, not obeyed, so it
  // does not shield its command from a "*" failure.
  for (const std::string& key : {cmd, std::string("*")}) {
    auto it = s.failures.find(key);
    if (it == s.failures.end() || it->second.mode == "none") continue;
    // Copied first, since the entry may be erased next. With times 2, the first take leaves 1, the
    // second reaches 0 and erases the entry, and the third finds nothing.
    Failure f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) s.failures.erase(it);
    return f;
  }
  return {};
}

// For the GET routes, which carry no form fields: the entry has the same shape as those of
// HandleTelnet, with the rest left empty.
void Record(const std::string& cmd) {
  std::lock_guard lock(TheState().mutex);
  TheState().received.push_back(Json{{"Ver", ""}, {"Cmd", cmd}, {"Params", ""}, {"Cookie", ""}});
}

// Compares as JSON, so the type counts: the string "12" does not match the number 12. Returns a
// copy of the first match, usable after the lock is gone, or null. The caller must not hold the
// state mutex.
Json FindUser(const std::string& field, const Json& value) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  for (const Json& u : s.users)
    if (u.contains(field) && u[field] == value) return u;
  return nullptr;
}

// The catalogue's entry for a song's address ("songaddr.json" in the root folder,
// read at every request): members that replace those of the plain answer, and
// "DelayMs", how long to hold the answer back.
Json SongAddrEntry(const std::string& number) {
  std::ifstream in(TheState().root / "songaddr.json");
  if (!in) return nullptr;
  const Json all = Json::parse(in, nullptr, false);
  if (!all.is_object() || !all.contains(number)) return nullptr;
  return all[number];
}

// Picks the members a client may see, which keeps the password out of the answers.
Json UserInfo(const Json& u) {
  return Json{{"UserId", u.value("UserId", 0)},
              {"NickName", u.value("NickName", "")},
              {"Photo", u.value("Photo", "")},
              {"Vip", u.value("Vip", Json::object())}};
}

// params must be an object, since value() throws on anything else; HandleTelnet sees to that. Call
// it without the state mutex: FindUser takes it, and a song's delay sleeps here.
Json Answer(const std::string& cmd, const Json& params, const httplib::Request& req, const Failure& failure) {
  const std::string base = BaseUrl(req);
  if (cmd == "GET_APPCONFIG") {
    return Json{
        {"AppKey", "refservice-key"},
        {"AppUrls", {{"Catalogue", base + "/catalogue"}, {"Home", base + "/ui/Index.html"}}},
        {"AppFrequency",
         {{"Interval", 20000}, {"OfflineDetect", 1}, {"SpeedDetect", 2}, {"MailDetect", 10}, {"RepeatHit", 30000}}},
        {"UpgradeInfo",
         {{"Install", {{"Necessary", 0}, {"Url", ""}}},
          {"Update", {{"ReleaseDate", "0000-00-00 00:00:00"}, {"PackageId", ""}, {"Urls", Json::array()}}}}},
        {"CacheServers", Json::array({{{"ServerId", "local-a"}, {"SpeedTest", base + "/speedtest/a.bin"}},
                                      {{"ServerId", "local-b"}, {"SpeedTest", base + "/speedtest/b.bin"}}})}};
  }
  if (cmd == "DO_LOGIN") {
    const Json u = FindUser("UserName", params.value("UserName", ""));
    // An unknown name and a wrong password get the same answer.
    if (u.is_null() || u.value("Password", "") != params.value("Password", ""))
      return Json{{"Code", 0}, {"Reason", "用户名或密码错误"}};
    return Json{{"Code", 1},
                {"Reason", "登录成功"},
                {"AccountInfo", {{"UserName", u.value("UserName", "")}, {"Email", ""}, {"Mobile", ""}}},
                {"UserInfo", UserInfo(u)},
                {"UserKey", NewToken(32)},
                {"UserRights", {{"Download", 1}, {"Sing", 2}}},
                {"UserActions", {{"Login", 1}}},
                {"PlayRights", {{"RatedCacheSpeed", kRatedSpeed}, {"RatedDownSpeed", kRatedSpeed}}}};
  }
  if (cmd == "GET_MYINFO") {
    const Json u = FindUser("UserId", params.value("UserId", 0));
    return u.is_null() ? Json{{"UserId", 0}} : UserInfo(u);
  }
  if (cmd == "GET_SONGADDR") {
    const std::string number = params.value("SongNumber", "");
    Json answer{{"Rights", {{"Code", 1}, {"RatedSpeed", 0}, {"Reason", ""}}},
                {"SongNumber", number},
                {"FileUrl", base + "/songs/" + number + ".mp4"},
                {"VoiceChannel", 1},
                {"Key", NewToken(16)}};
    const Json entry = SongAddrEntry(number);
    if (entry.is_object()) {
      // Replacement is by whole top-level member: an entry with "Rights": {"Code": 0} also drops
      // the plain RatedSpeed and Reason. Members the plain answer lacks are added.
      for (const auto& [key, value] : entry.items()) {
        if (key == "DelayMs") continue;
        // A relative file address is a path of this service.
        if (key == "FileUrl" && value.is_string() && value.get<std::string>().rfind('/', 0) == 0)
          answer[key] = base + value.get<std::string>();
        else answer[key] = value;
      }
      // Holds back only this request. A delay that is not an integer is ignored.
      if (entry.contains("DelayMs") && entry["DelayMs"].is_number_integer())
        std::this_thread::sleep_for(std::chrono::milliseconds(entry["DelayMs"].get<int>()));
    }
    return answer;
  }
  if (cmd == "NOTIFY_MYSTATUS") {
    const Json u = FindUser("UserId", params.value("UserId", 0));
    // "offline" takes effect only here; ApplyFailure lets it through, and for other commands it
    // changes nothing.
    return Json{{"DisableOnline", failure.mode == "offline"},
                {"Vip", u.is_null() ? Json::object() : u.value("Vip", Json::object())},
                {"RateCacheSpeed", kRatedSpeed},
                {"NewMail", 0}};
  }
  if (cmd == "NOTIFY_MYPLAYER" || cmd == "NOTIFY_MYORDER" || cmd == "NOTIFY_MYPLYFIL" || cmd == "NOTIFY_MYACTION" ||
      cmd == "NOTIFY_MYERROR" || cmd == "NOTIFY_MYTST")
    return Json{{"Result", 1}};
  return Json{{"Error", 404}, {"Reason", "unknown command"}};
}

// Applies a failure that replaces the answer; false when the normal answer goes out.
bool ApplyFailure(const Failure& f, httplib::Response& res) {
  // "slow" waits here and then answers normally; "stall" is only passed on, as its wait belongs in
  // Send, after the headers.
  if (f.mode == "slow" || f.mode == "stall") {
    if (f.mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(f.ms));
    return false;
  }
  if (f.mode == "status") {
    res.status = f.code;
    res.set_content("failure", "text/plain");
    return true;
  }
  if (f.mode == "garbage") {
    res.set_content("<html>this is not the service</html>", "text/html");
    return true;
  }
  // Unlike "status", this leaves the HTTP status alone, so the client has to notice the error in
  // the body.
  if (f.mode == "error") {
    res.set_content(R"({"Error":1,"Reason":"service error"})", "application/json");
    return true;
  }
  return false;
}

// Sends `body`, or for "stall" the headers and then nothing for ms, or for "cut"
// a length it never delivers.
void Send(httplib::Response& res, const std::string& body, const Failure& f) {
  if (f.mode == "stall" || f.mode == "cut") {
    const int ms = f.ms;
    const bool cut = f.mode == "cut";
    // The provider runs after this function has returned, hence the captures by value. For "cut",
    // a 40-byte body is announced as 140 bytes; returning false after the 40 ends the transfer
    // short.
    res.set_content_provider(body.size() + (cut ? 100 : 0), "application/json",
                             [body, ms, cut](size_t offset, size_t, httplib::DataSink& sink) {
                               if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                               if (offset == 0) sink.write(body.data(), body.size());
                               return !cut;
                             });
    return;
  }
  res.set_content(body, "application/json");
}

void HandleTelnet(const httplib::Request& req, httplib::Response& res) {
  State& s = TheState();
  const std::string ver = req.get_param_value("VER");
  const std::string cmd = req.get_param_value("CMD");
  const std::string paramsText = req.get_param_value("PARAMS");
  const std::string cookie = req.get_header_value("Cookie");
  // The failure is taken before the request is recorded, so a test that saw the
  // record knows which request took it.
  const Failure f = TakeFailure(cmd);
  {
    std::lock_guard lock(s.mutex);
    s.received.push_back(Json{{"Ver", ver}, {"Cmd", cmd}, {"Params", paramsText}, {"Cookie", cookie}});
  }
  // The session: a known PHPSESSID is kept, anything else gets a new one.
  std::string session;
  const size_t at = cookie.find("PHPSESSID=");
  // Skips the 10 characters of "PHPSESSID=". In "PHPSESSID=abc; x=1" the semicolon is at 13,
  // giving length 3 and "abc". With no semicolon the length is huge and substr stops at the end of
  // the string.
  if (at != std::string::npos) session = cookie.substr(at + 10, cookie.find(';', at) - (at + 10));
  {
    std::lock_guard lock(s.mutex);
    if (session.empty() || !s.sessions.count(session)) {
      session = NewToken(26);
      s.sessions.insert(session);
      res.set_header("Set-Cookie", "PHPSESSID=" + session + "; path=/");
    }
  }
  // Comes after the session step, so even a failed reply can carry a new cookie.
  if (ApplyFailure(f, res)) return;
  std::string fixed;
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.answers.find(cmd); it != s.answers.end()) fixed = it->second;
  }
  // An empty fixed answer counts as none, and the computed one goes out. A fixed answer still
  // passes through Send, so "stall" and "cut" apply to it too.
  if (!fixed.empty()) {
    Send(res, fixed, f);
    return;
  }
  Json params = Json::parse(paramsText, nullptr, false);
  // Missing or malformed PARAMS become an empty object, so each command falls back to its default
  // values.
  if (!params.is_object()) params = Json::object();
  Send(res, Answer(cmd, params, req, f).dump(), f);
}

void HandleControl(const httplib::Request& req, httplib::Response& res, const std::string& what) {
  State& s = TheState();
  // Held throughout, so no request sees a half-done reset.
  std::lock_guard lock(s.mutex);
  auto number = [&](const char* name, int fallback) {
    return req.has_param(name) ? std::stoi(req.get_param_value(name)) : fallback;
  };
  if (what == "fail") {
    Failure f;
    f.mode = req.get_param_value("mode");
    f.ms = number("ms", 30000);
    f.code = number("code", 500);
    f.times = number("times", -1);
    // Replaces any earlier failure for the command, including what was left of its count.
    s.failures[req.get_param_value("cmd")] = f;
  } else if (what == "answer") {
    s.answers[req.get_param_value("cmd")] = req.get_param_value("body");
  } else if (what == "detect") {
    s.detectStatus = number("status", 2);
  } else if (what == "reset") {
    // Sessions and users survive a reset, so a client keeps its cookie.
    s.failures.clear();
    s.answers.clear();
    s.received = Json::array();
    s.detectStatus = 2;
  }
  res.set_content("OK", "text/plain");
}

}  // namespace

void RegisterProtocol(httplib::Server& server, const std::filesystem::path& root) {
  State& s = TheState();
  s.root = root;
  // Read once, here; later edits of "users.json" are not seen, unlike those of "songaddr.json".
  s.users = LoadUsers(root);
  server.Post("/telnet", HandleTelnet);
  server.Get("/telnet", [](const httplib::Request&, httplib::Response& res) {
    Record("CHECK");
    const Failure f = TakeFailure("CHECK");
    if (ApplyFailure(f, res)) return;
    Send(res, "OK", f);
  });
  server.Get("/detect", [](const httplib::Request&, httplib::Response& res) {
    Record("DETECT");
    const Failure f = TakeFailure("DETECT");
    if (ApplyFailure(f, res)) return;
    int status;
    {
      // Copies the status out so that the lock is not held while sending.
      std::lock_guard lock(TheState().mutex);
      status = TheState().detectStatus;
    }
    Send(res,
         Json{{"Status", status},
              {"Notice", status == 1 ? "服务器维护中" : ""},
              {"Portals", Json::array({{{"PortalName", "telnet"}, {"Status", status}, {"Reason", ""}}})}}
             .dump(),
         f);
  });
  server.Get(R"(/speedtest/(\w+)\.bin)", [](const httplib::Request&, httplib::Response& res) {
    std::string bytes(256 * 1024, '\0');
    // A fixed pattern, the same for every name: each byte is the low 8 bits of i * 31 + 7,
    // starting 7, 38, 69 and repeating every 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    res.set_content(bytes, "application/octet-stream");
  });
  // The pattern admits just the four names HandleControl knows, so it needs no branch for others.
  server.Post(R"(/control/(fail|answer|detect|reset))",
              [](const httplib::Request& req, httplib::Response& res) { HandleControl(req, res, req.matches[1]); });
  server.Get("/control/requests", [](const httplib::Request&, httplib::Response& res) {
    // Locked while serializing, as other requests may be appending to the array.
    std::lock_guard lock(TheState().mutex);
    res.set_content(TheState().received.dump(), "application/json");
  });
}

}  // namespace korvela::refservice
