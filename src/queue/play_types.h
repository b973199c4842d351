#pragma once

#include <string>

namespace korvela {

enum class TPlayListMode { plmHome, plmKtv };
// pmRotation comes after the original three: people take turns (see TPerformerRotation).
enum class TPlaySequency { pmQueue, pmRandom, pmLoop, pmRotation };
enum class TMoveDirection { mdFirst, mdLast, mdUp, mdDown };

struct TPlayTitle {
  std::string SongName;
  std::string SingerName;
  std::string Performer;  // who sings it; "" when nobody was named
  bool operator==(const TPlayTitle&) const = default;
};

}  // namespace korvela
