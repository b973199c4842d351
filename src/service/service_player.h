#pragma once

#include <cstdint>
#include <string>

#include "service/protocol_records.h"

namespace korvela {

// What the service connection needs of the networked player.
class IServicePlayer {
 public:
  virtual ~IServicePlayer() = default;
  virtual int32_t PlayerState() const = 0;
  virtual int32_t Volume() const = 0;
  virtual int32_t WithVoice() const = 0;   // 1 vocal track, 0 accompaniment
  virtual int32_t IsMute() const = 0;      // 1 muted
  virtual int32_t OrderMode() const = 0;   // the play sequence
  virtual int32_t PlaySecond() const = 0;  // seconds played in the current song
  virtual TTrafficInfo CacheTraffic() const = 0;  // host and speed of the active download
  virtual void SetRatedCacheSpeed(int32_t speed) = 0;
  virtual std::string CacheFolder() const = 0;
};

}  // namespace korvela
