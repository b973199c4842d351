#pragma once

#include <cstdint>

namespace korvela {

// How long the user of the desktop session has not touched keyboard or mouse. The
// service connection's status report and the player's idle viewer ask it.
class IInputIdle {
 public:
  virtual ~IInputIdle() = default;
  // Milliseconds since the session's last keyboard or mouse input; 0 when unknown.
  virtual uint32_t IdleMs() = 0;
};

}  // namespace korvela
