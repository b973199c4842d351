#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/timer_thread.h"
#include "service/protocol_records.h"

namespace korvela {

// Counts the seconds an advertisement is shown and says when it starts and ends.
// Main thread only.
class TADPlayer {
 public:
  using TADStartEvent =
      std::function<void(const std::string& url, int32_t second, int32_t position, const std::string& size)>;

  TADPlayer() = default;
  ~TADPlayer();
  TADPlayer(const TADPlayer&) = delete;
  TADPlayer& operator=(const TADPlayer&) = delete;

  // Shows `setting` for its Second seconds, unless one is showing already.
  void Start(const TAdSetting& setting);
  // Ends the one showing, if any; allowed from inside the count's own tick.
  void Stop();

  bool IsPlaying() const { return FIsPlaying; }
  int32_t Count() const { return FCount; }
  int32_t Wait() const { return FWait; }

  TADStartEvent OnADStart;
  std::function<void()> OnADEnd;

 private:
  void Tick();

  bool FIsPlaying = false;
  int32_t FCount = 0;
  int32_t FWait = 0;
  std::unique_ptr<TTimerThread> FTmrAD;
};

}  // namespace korvela
