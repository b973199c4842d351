#pragma once

#include <gdk/gdk.h>

#include <array>

#include "player/screen_backend.h"

namespace korvela {

// Keeps the pointer inside a rectangle of the X desktop with four XFixes pointer
// barriers along its edges. The server drops them when our connection closes.
class TPointerBarriers {
 public:
  explicit TPointerBarriers(GdkDisplay* display) : display_(display) {}
  ~TPointerBarriers() { Release(); }
  TPointerBarriers(const TPointerBarriers&) = delete;
  TPointerBarriers& operator=(const TPointerBarriers&) = delete;

  // Confines the pointer to `bounds`, moving it inside first when it is outside.
  // Confining again to the same rectangle changes nothing.
  void Confine(const TRect& bounds);
  void Release();
  bool Active() const { return active_; }

 private:
  GdkDisplay* display_;
  bool active_ = false;
  TRect bounds_;
  std::array<unsigned long, 4> barriers_{};
  int supported_ = -1;  // not yet asked

  bool Supported();
};

}  // namespace korvela
