#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/ui_web_main.h"
#include "queue/play_objects.h"

namespace korvela {

// PlayOrdersUI of the main page: the queue as the page shows it.
class TUIPlayOrders : public TUIWebMain {
 public:
  static void Add(const std::vector<const TKxPlayOrder*>& Orders);
  // Several orders went at once: their ids joined by ",".
  static void Delete(const std::vector<int32_t>& Ids);
  // A played order left the queue.
  static void Delete(int32_t Id, const std::string& SongNumber);
  static void Clear();
  static void Move(int32_t Id, int NewIndex);
  static void SetDoing(int32_t OrderId, const std::string& SongNumber);
};

}  // namespace korvela
