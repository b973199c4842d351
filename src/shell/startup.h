#pragma once

namespace korvela {

// The program's start: sets up the browser context, lets one copy run per
// installation, gives a pending update its turn, then creates the application
// state, the main window and the splash window and runs until the main window
// closes. Returns the process's exit code.
int RunKorvela(int argc, char** argv);

}  // namespace korvela
