#pragma once

namespace korvela {

// Members of the application state that later subsystems supply. Each is declared
// here by what the state needs of it, so this layer builds and tests on its own.

// The cache-server speed tester (owned by the application state).
class ISpeedTester {
 public:
  virtual ~ISpeedTester() = default;
};

// The main window (not owned).
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
};

// The networked player (not owned).
class INetPlayer {
 public:
  virtual ~INetPlayer() = default;
};

}  // namespace korvela
