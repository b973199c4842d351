#include "support/ref_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

extern char** environ;

namespace korvela::test {

RefService::RefService(const std::filesystem::path& root) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string rootText = root.string();
  const char* argv[] = {KORVELA_REFSERVICE_PATH, "--root", rootText.c_str(), nullptr};
  const int rc = posix_spawn(&pid_, KORVELA_REFSERVICE_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdinFd_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " KORVELA_REFSERVICE_PATH);
  }
  FILE* f = ::fdopen(out[0], "r");
  if (f == nullptr || std::fscanf(f, "PORT %d", &port_) != 1) {
    if (f) std::fclose(f);
    throw std::runtime_error("refservice did not start");
  }
  std::fclose(f);
}

RefService::~RefService() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  if (pid_ > 0) {
    int status = 0;
    // It ends when its standard input closes; a stuck one is ended by force.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      ::usleep(20000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

std::string RefService::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace korvela::test
