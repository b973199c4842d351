// updater: brings the installed files of the main program up to an update
// description, then optionally restarts the main program.
//
//   updater <main program file> <addresses joined by ";">   a fresh update
//   updater <main program file> /w                            resume, then restart it
//   updater <main program file> /<other>                      resume only
#include "update/updater_program.h"

int main(int argc, char** argv) {
  korvela::TUpdaterOptions options;
  // The build's key (KORVELA_UPDATE_PUBLIC_KEY); empty in a developer build.
  options.publicKey = KORVELA_UPDATE_PUBLIC_KEY;
  return korvela::RunUpdaterProgram(argc, argv, options);
}
