#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
}

namespace korvela {

// One file of an update package as its description announces it.
struct TUpdateFile {
  std::string FileName;  // relative to the release folder; "/" or "\" separate folders
  std::string MD5;       // 32 hex digits, either case
  int32_t FileSize = 0;
  bool operator==(const TUpdateFile&) const = default;
};
using TUpdateFiles = std::vector<TUpdateFile>;

struct TUpdateScript {
  std::string FileName;
  std::string ScriptType;  // the extension without the dot, lower case ("sql", "bat", "sh")
  bool operator==(const TUpdateScript&) const = default;
};
using TUpdateScripts = std::vector<TUpdateScript>;

// A parsed update description ("update.xml").
struct TUpdateInfo {
  TUpdateFiles UpdateFiles;
  TUpdateScripts UpdateScripts;
  std::vector<std::string> RemainFiles;  // path prefixes the clean-up keeps
};

bool IsInfoEmpty(const TUpdateInfo& info);

// Appends what the document describes to `info`. A malformed entry ends its own
// section only. True when `info` then holds at least one file, script or kept prefix.
bool ParseUpdateInfo(const pugi::xml_document& document, TUpdateInfo& info);
// The same for a description's text; false when it is no XML document.
bool ParseUpdateInfoText(std::string_view text, TUpdateInfo& info);

}  // namespace korvela
