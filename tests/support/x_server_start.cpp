/*
 * Starts an X server as a child process and learns its display number from it. Through
 * `-displayfd` the child is told to write the number to a pipe; the parent blocks on the read end
 * until a full line, end of file or a timeout. On success the caller gets the pid and has to end
 * and reap the server.
 */
#include "support/x_server_start.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace korvela::test {

StartedXServer StartXServer(const std::string& program, const std::vector<std::string>& args, bool quiet) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv{program, "-displayfd", std::to_string(fds[1])};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come.
    if (::getppid() != parent) ::_exit(1);
    ::close(fds[0]);
    if (quiet) {
      const int devNull = ::open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
      }
    }
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buf[32];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // The 30 seconds apply to each wait, not to the whole start.
    if (::poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file comes once no process holds the write end, as when the program could not be
    // executed.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, std::stoi(text)};
}

}  // namespace korvela::test
