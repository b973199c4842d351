#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvela {

// What a build of the update program may set about its runs. The shipped program
// takes the defaults and reads nothing from its environment; the tests' own build
// of it stops at named points and shortens the deadlines.
struct TUpdaterOptions {
  // Called at named points of a run: "State=<n>" when state n is recorded (and for
  // the state found at the start), "CleanFiles.<step>" between the clean-up's steps.
  std::function<void(std::string_view point)> checkpoint;
  // Every request must end within the base time; one file's download within the
  // base time plus its announced size at the slowest rate still accepted, so a
  // server that dribbles is given up.
  std::chrono::milliseconds downloadBaseTime = std::chrono::minutes(5);
  int64_t slowestBytesPerSecond = 16 * 1024;
  // Certificate authorities trusted for https besides the system's (a file of PEM
  // certificates); empty: the system's only.
  std::string caFile;
};

}  // namespace korvela
