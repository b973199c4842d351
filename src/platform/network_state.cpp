#include "platform/network_state.h"

#include <gio/gio.h>

namespace korvela {
namespace {

class GioNetworkState final : public INetworkState {
 public:
  bool IsConnected() override {
    GNetworkMonitor* monitor = g_network_monitor_get_default();  // owned by GIO
    return monitor != nullptr && g_network_monitor_get_network_available(monitor);
  }
};

}  // namespace

std::shared_ptr<INetworkState> SystemNetworkState() {
  // Made here, on the creating (main) thread, so the monitor's change watch lives
  // on the main context rather than on whichever worker asks first.
  g_network_monitor_get_default();
  return std::make_shared<GioNetworkState>();
}

}  // namespace korvela
