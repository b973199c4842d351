/*
 * Passes queue changes to the page as PlayOrdersUI script calls, naming existing orders by id.
 */
#include "bridge/ui_play_orders.h"

#include "queue/play_json.h"

namespace korvela {

void TUIPlayOrders::Add(const std::vector<const TKxPlayOrder*>& Orders) {
  Call("PlayOrdersUI.Add(%s)", {PlayOrdersToJson(Orders)});
}

void TUIPlayOrders::Delete(const std::vector<int32_t>& Ids) {
  std::string joined;
  // Ids 3, 5 and 8 give Delete(3,5,8), so each becomes its own script argument; an empty list
  // gives Delete().
  for (int32_t id : Ids) joined += (joined.empty() ? "" : ",") + std::to_string(id);
  Call("PlayOrdersUI.Delete(%s)", {joined});
}

void TUIPlayOrders::Delete(int32_t Id, const std::string& SongNumber) {
  // Same script function as above, but the second argument is a quoted string.
  Call("PlayOrdersUI.Delete(%s,\"%s\")", {std::to_string(Id), SongNumber});
}

void TUIPlayOrders::Clear() { Call("PlayOrdersUI.Clear()"); }

void TUIPlayOrders::Move(int32_t Id, int NewIndex) { Call("PlayOrdersUI.Move(%d,%d)", {Id, NewIndex}); }

void TUIPlayOrders::SetDoing(int32_t OrderId, const std::string& SongNumber) {
  Call("PlayOrdersUI.SetDoing(%d,\"%s\")", {OrderId, SongNumber});
}

}  // namespace korvela
