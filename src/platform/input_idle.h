#pragma once

#include <cstdint>

namespace korvela {

// How long the user's session has gone without keyboard or mouse input.
class IInputIdle {
 public:
  virtual ~IInputIdle() = default;
  virtual uint32_t IdleMs() const = 0;
};

}  // namespace korvela
