// Fuzzes the readers of the order, history and song JSON forms: any text must be
// read without a crash, and what was read must write back as valid JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "queue/play_json.h"
#include "queue/play_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvela;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TKxPlayOrder order;
  order.FromJson(text);
  TKxPlayHistory history;
  history.FromJson(text);
  TKxSong song;
  song.FromJson(text);
  for (const std::string& written : {order.ToJson(), history.ToJson(), song.ToJson()}) {
    if (!nlohmann::json::accept(written)) __builtin_trap();
  }
  try {
    auto orders = PlayOrdersFromJson(text);
    std::vector<const TKxPlayOrder*> view;
    for (auto& o : orders) view.push_back(o.get());
    const std::string array = PlayOrdersToJson(view);
    if (!array.empty() && !nlohmann::json::accept(array)) __builtin_trap();
    PlayHistoriesFromJson(text);
  } catch (const PlayJsonError&) {}
  return 0;
}
