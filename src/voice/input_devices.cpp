#include "voice/input_devices.h"

#include <gst/gst.h>

#include <algorithm>

#include "platform/debug_log.h"
#include "voice/gst_start.h"

namespace korvela {
namespace {

std::string TakeString(gchar* text) {
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// The sound server's own name of a device: pulsesrc's "device" takes it. PulseAudio's
// devices carry it; PipeWire's carry it as their node's name, which PipeWire's pulse
// server answers to.
std::string DeviceId(GstDevice* device) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") != nullptr) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    return TakeString(name);
  }
  std::string id;
  if (GstStructure* props = gst_device_get_properties(device)) {
    if (const gchar* node = gst_structure_get_string(props, "node.name")) id = node;
    gst_structure_free(props);
  }
  return id;
}

bool IsMonitor(GstDevice* device, const std::string& id) {
  GstStructure* props = gst_device_get_properties(device);
  bool monitor = false;
  if (props != nullptr) {
    const gchar* cls = gst_structure_get_string(props, "device.class");
    monitor = cls != nullptr && std::string_view(cls) == "monitor";
    gst_structure_free(props);
  }
  return monitor || id.ends_with(".monitor");
}

std::vector<TInputDevice> ReadDevices(GstDeviceMonitor* monitor) {
  std::vector<TInputDevice> devices;
  GList* list = gst_device_monitor_get_devices(monitor);
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* device = GST_DEVICE(l->data);
    std::string id = DeviceId(device);
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
    if (!id.empty() && !listed && !IsMonitor(device, id)) {
      devices.push_back({id, TakeString(gst_device_get_display_name(device))});
    }
  }
  g_list_free_full(list, gst_object_unref);
  // The monitor gives the newest first; the system's own order reads better.
  std::reverse(devices.begin(), devices.end());
  return devices;
}

}  // namespace

TInputDevices::TInputDevices() {
  EnsureGstStarted();
  monitor_ = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor_, "Audio/Source", nullptr);
  // Both sound systems' lists, where both are there: the one that hides the other
  // may not name its devices as the pulse elements know them.
  gst_device_monitor_set_show_all_devices(monitor_, TRUE);
  GstBus* bus = gst_device_monitor_get_bus(monitor_);
  watch_ = gst_bus_add_watch(bus, &TInputDevices::BusMessage, this);
  gst_object_unref(bus);
  if (!gst_device_monitor_start(monitor_)) DebugLog("voice: the input device list cannot be watched");
  devices_ = ReadDevices(monitor_);
}

TInputDevices::~TInputDevices() {
  if (watch_ != 0) g_source_remove(watch_);
  gst_device_monitor_stop(monitor_);
  gst_object_unref(monitor_);
}

bool TInputDevices::Has(const std::string& id) const {
  return std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d.id == id; });
}

int TInputDevices::BusMessage(GstBus*, GstMessage* message, void* self) {
  auto* devices = static_cast<TInputDevices*>(self);
  try {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED) {
      devices->Reload({});
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED) {
      GstDevice* device = nullptr;
      gst_message_parse_device_removed(message, &device);
      std::string id = device != nullptr ? DeviceId(device) : std::string();
      if (device != nullptr) gst_object_unref(device);
      devices->Reload(id);
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("voice: device change not handled: ") + e.what());
  }
  return G_SOURCE_CONTINUE;
}

void TInputDevices::Reload(const std::string& removed) {
  auto now = ReadDevices(monitor_);
  // A removed device may still be listed while the monitor finishes removing it.
  if (!removed.empty()) std::erase_if(now, [&](const auto& d) { return d.id == removed; });
  if (now == devices_ && removed.empty()) return;
  devices_ = std::move(now);
  if (OnChanged) OnChanged(removed);
}

}  // namespace korvela
