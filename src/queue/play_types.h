#pragma once

#include <string>

namespace korvela {

enum class TPlayListMode { plmHome, plmKtv };
enum class TPlaySequency { pmQueue, pmRandom, pmLoop };
enum class TMoveDirection { mdFirst, mdLast, mdUp, mdDown };

struct TPlayTitle {
  std::string SongName;
  std::string SingerName;
  bool operator==(const TPlayTitle&) const = default;
};

}  // namespace korvela
