#pragma once

#include <functional>
#include <string_view>

namespace korvela {

// What a build of the update program may set about its runs. The shipped program
// takes the defaults and reads nothing from its environment; the tests' own build
// of it stops at named points.
struct TUpdaterOptions {
  // Called at named points of a run: "State=<n>" when state n is recorded (and for
  // the state found at the start), "CleanFiles.<step>" between the clean-up's steps.
  std::function<void(std::string_view point)> checkpoint;
};

}  // namespace korvela
