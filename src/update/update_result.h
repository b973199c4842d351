#pragma once

#include <string>
#include <vector>

#include "platform/date_time.h"

namespace korvela {

// An update package: as the service announces it, or as installed here.
struct TUpdateResult {
  TDateTime ReleaseDate = 0;  // 0: none
  std::string PackageId;
  std::vector<std::string> Urls;  // the update program's description addresses; empty locally
  bool operator==(const TUpdateResult&) const = default;
};

}  // namespace korvela
