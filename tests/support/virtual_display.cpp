/*
 * Starts an Xvfb server and makes it the process's X display through the environment, so the
 * object must exist before GTK opens a display; the destructor ends the server but leaves the
 * variables set.
 */
#include "support/virtual_display.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>

#include "support/x_server_start.h"

namespace korvela::test {

VirtualDisplay::VirtualDisplay() {
  const StartedXServer server =
      StartXServer("Xvfb", {"-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, false);
  if (server.display < 0) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  pid_ = server.pid;
  number_ = server.display;
  ::setenv("DISPLAY", (":" + std::to_string(number_)).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
}

VirtualDisplay::~VirtualDisplay() {
  // Waiting after the signal reaps the child, so no zombie is left.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace korvela::test
