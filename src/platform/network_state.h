#pragma once

#include <memory>

namespace korvela {

// Whether the machine has any network connection at all. Asked from worker threads.
class INetworkState {
 public:
  virtual ~INetworkState() = default;
  virtual bool IsConnected() = 0;
};

// GLib's network monitor (GNetworkMonitor) of the desktop session.
std::shared_ptr<INetworkState> SystemNetworkState();

}  // namespace korvela
