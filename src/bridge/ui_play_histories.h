#pragma once

#include "bridge/ui_web_main.h"
#include "queue/play_objects.h"

namespace korvela {

// PlayHistoriesUI of the main page: the songs played.
class TUIPlayHistories : public TUIWebMain {
 public:
  // The page gets an array holding only the new entry.
  static void Add(const TKxPlayHistory& AHistory);
  static void Clear();
};

}  // namespace korvela
