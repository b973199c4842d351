#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvela {

// What a build of the update program may set about its runs. The shipped program
// takes the defaults but for the update key of its build, and reads nothing from its
// environment; the tests' own build of it stops at named points, shortens the
// deadlines and has the tests' key.
struct TUpdaterOptions {
  // The Ed25519 public key update descriptions must be signed with, as 64 hexadecimal
  // digits or base64 (the build's KORVELA_UPDATE_PUBLIC_KEY). Empty: a developer
  // build, which takes descriptions unsigned and over plain http from anywhere, and
  // says so in the log.
  std::string publicKey;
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
