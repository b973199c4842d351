// liblinkbook.so: the service endpoints and protocol constants of this installation.
// Values come from "linkbook.conf" beside the library (key = value lines, "#"
// comments); keys it does not set keep the built-in values below. They are read
// once when the library is loaded; the client loads it for each question.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/trim.h"

namespace {

using korvela::Trim;

struct Values {
  std::u16string ProtocolVersion = u"1.0";
  std::u16string ProtocolUrls = u"http://127.0.0.1:8610/telnet";
  std::u16string CookieDomain = u"http://127.0.0.1:8610/";
  int32_t RepeatCount = 2;
  std::u16string DetectUrl = u"http://127.0.0.1:8610/detect";
};

// Turns UTF-8 into UTF-16. A byte that cannot start a sequence, or a sequence cut off by the end
// of the text, gives U+FFFD and moves on one byte.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) {
      if (b < 0x80) cp = b;
    } else {
      // The mask keeps the lead byte's payload bits, and each following byte adds six. C3 A9 has
      // length 2 and mask 0x1F: 3, then (3 << 6) | 0x29 = 0xE9.
      cp = b & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    if (cp > 0xFFFF) {
      // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives D83D
      // and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// dladdr finds the library holding this function's own address, so the folder does not depend on
// which program loaded it. On failure the path is empty, and Load then looks in the working
// directory.
std::filesystem::path OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

// A missing file yields no lines and leaves the built-in values. When a key is repeated, its last
// line wins.
Values Load() {
  Values v;
  std::ifstream in(OwnFolder() / "linkbook.conf");
  std::string line;
  while (std::getline(in, line)) {
    line = std::string(Trim(line, " \t\r"));
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string key(Trim(std::string_view(line).substr(0, eq), " \t\r"));
    const std::string value(Trim(std::string_view(line).substr(eq + 1), " \t\r"));
    if (key == "ProtocolVersion") v.ProtocolVersion = ToUtf16(value);
    else if (key == "ProtocolUrls") v.ProtocolUrls = ToUtf16(value);
    else if (key == "CookieDomain") v.CookieDomain = ToUtf16(value);
    else if (key == "DetectUrl") v.DetectUrl = ToUtf16(value);
    else if (key == "RepeatCount") {
      // Text that is no number, or one too large for int, keeps the count set so far.
      try {
        v.RepeatCount = std::stoi(value);
      } catch (const std::exception&) {}
    }
  }
  return v;
}

// The first getter called runs Load; later calls share that result, so edits to the file show only
// after the library is loaded afresh.
const Values& TheValues() {
  static const Values values = Load();
  return values;
}

}  // namespace

extern "C" {
// The returned text belongs to the static values: callers must not free it, and must copy it
// before unloading the library.
__attribute__((visibility("default"))) const char16_t* GetProtocolVersion() {
  return TheValues().ProtocolVersion.c_str();
}
__attribute__((visibility("default"))) const char16_t* GetProtocolUrls() { return TheValues().ProtocolUrls.c_str(); }
__attribute__((visibility("default"))) const char16_t* GetCookieDomain() { return TheValues().CookieDomain.c_str(); }
__attribute__((visibility("default"))) int32_t GetRepeatCount() { return TheValues().RepeatCount; }
__attribute__((visibility("default"))) const char16_t* GetDetectUrlDefault() { return TheValues().DetectUrl.c_str(); }
}
