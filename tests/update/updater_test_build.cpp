// The update program as the tests build it: the shipped program's run with the
// tests' update key built in (made by the build, see CMakeLists.txt), plus a stop
// at a named point so a test can kill it at an exact step. Environment:
//   KORVELA_TEST_UPDATER_HOLD=<point>   ("State=2", "CleanFiles.Unlisted", ...) logs
//                                       "TestHold <point>" there and waits until killed
//   KORVELA_TEST_UPDATER_BASE_MS=<n>    the requests' base deadline
//   KORVELA_TEST_UPDATER_SLOWEST_BPS=<n> the slowest download rate still accepted
//   KORVELA_TEST_UPDATER_CA_FILE=<file>  a certificate to trust for https
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/debug_log.h"
#include "update/updater_program.h"
#include "update_test_key.h"

int main(int argc, char** argv) {
  korvela::TUpdaterOptions options;
  options.publicKey = KORVELA_TEST_UPDATE_PUBLIC_KEY;
  if (const char* hold = std::getenv("KORVELA_TEST_UPDATER_HOLD"); hold != nullptr && *hold != '\0') {
    const std::string wanted = hold;
    options.checkpoint = [wanted](std::string_view point) {
      if (point != wanted) return;
      korvela::DebugLog("TestHold " + wanted);
      for (;;) ::pause();
    };
  }
  if (const char* ms = std::getenv("KORVELA_TEST_UPDATER_BASE_MS"))
    options.downloadBaseTime = std::chrono::milliseconds(std::atoll(ms));
  if (const char* bps = std::getenv("KORVELA_TEST_UPDATER_SLOWEST_BPS"))
    options.slowestBytesPerSecond = std::atoll(bps);
  if (const char* ca = std::getenv("KORVELA_TEST_UPDATER_CA_FILE")) options.caFile = ca;
  return korvela::RunUpdaterProgram(argc, argv, options);
}
