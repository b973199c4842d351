#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GstDeviceMonitor GstDeviceMonitor;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace korvela {

struct TInputDevice {
  std::string id;    // the sound server's name for it; what the settings keep
  std::string name;  // what the user reads
  bool operator==(const TInputDevice&) const = default;
};

// The system's microphones and other inputs, kept current while the program runs.
// Changes arrive on the main thread (the monitor's bus is watched from the main
// context), so the list and the callbacks belong to the main thread.
class TInputDevices {
 public:
  TInputDevices();
  ~TInputDevices();
  TInputDevices(const TInputDevices&) = delete;
  TInputDevices& operator=(const TInputDevices&) = delete;

  // In the order the system gives them; a speaker's monitor is not an input.
  const std::vector<TInputDevice>& List() const { return devices_; }
  bool Has(const std::string& id) const;

  // After any change; `removed` names a device that went away ("" otherwise).
  std::function<void(const std::string& removed)> OnChanged;

 private:
  static int BusMessage(GstBus* bus, GstMessage* message, void* self);
  void Reload(const std::string& removed);

  GstDeviceMonitor* monitor_ = nullptr;
  unsigned watch_ = 0;
  std::vector<TInputDevice> devices_;
};

}  // namespace korvela
