#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "state/user_records.h"

namespace korvela {

// Members of the application state that later subsystems supply. Each is declared
// here by what the state needs of it, so this layer builds and tests on its own.

// One cache server's speed-test figures, as the service hears of them.
struct TSpeedSiteResult {
  std::string Name;
  std::string DownUrl;
  int32_t UsedTime = 0;  // ms
  int32_t WorkSize = 0;  // bytes
};

// The cache-server speed tester (owned by the application state).
class ISpeedTester {
 public:
  virtual ~ISpeedTester() = default;
  // A server of the service configuration, by name and test-file address.
  virtual void AddServer(const std::string& name, const std::string& url) = 0;
  // Runs the test on its own thread; `onFinished` then runs on the main thread.
  virtual void StartTest(std::function<void()> onFinished) = 0;
  // Per server in the tester's current order (fastest first once tested).
  virtual std::vector<TSpeedSiteResult> SiteResults() const = 0;
  virtual std::string Summary() const = 0;  // names, fastest first, joined by ";"
  virtual int32_t RepeatTimes() const = 0;
};

// The main window (not owned): what the page may ask of it.
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // The ordinary close: the program ends (logging out unless forced offline).
  virtual void Close() = 0;
  // Starts the installer the service announced; a required one quits the program.
  virtual void StartInstaller() = 0;
  // Stops the service connection and the player, then closes.
  virtual void QuitApplication() = 0;
};

// The networked player (not owned): what the application state and the service
// connection know of it.
class INetPlayer {
 public:
  virtual ~INetPlayer() = default;
  // Seconds played in this run.
  virtual int32_t PlaySeconds() const = 0;
  // The playing song's cache server and download speed; empty and 0 when none plays.
  virtual TTrafficInfo CacheTraffic() = 0;
  // The player's reportable state by report property id, as of this call.
  virtual const std::map<int32_t, std::string>& Properties() = 0;
  // The download rate the service allows (0: none set).
  virtual void SetRatedCacheSpeed(int32_t speed) = 0;
  // The folder that takes new cache files.
  virtual const std::string& CacheDir() const = 0;
};

}  // namespace korvela
