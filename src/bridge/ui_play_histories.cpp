/*
 * Sends additions to the played songs, and their clearing, to the page as PlayHistoriesUI calls.
 */
#include "bridge/ui_play_histories.h"

#include "queue/play_json.h"

namespace korvela {

void TUIPlayHistories::Add(const TKxPlayHistory& AHistory) {
  Call("PlayHistoriesUI.Add(%s)", {PlayHistoriesToJson({&AHistory})});
}

void TUIPlayHistories::Clear() { Call("PlayHistoriesUI.Clear()"); }

}  // namespace korvela
