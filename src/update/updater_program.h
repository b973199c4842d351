#pragma once

#include "update/updater_options.h"

namespace korvela {

// The update program from its command line to its end (see app/updater/main.cpp).
int RunUpdaterProgram(int argc, char** argv, const TUpdaterOptions& options);

}  // namespace korvela
