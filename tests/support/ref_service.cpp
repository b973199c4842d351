/*
 * Starts the service as a child process and controls it through two pipes, one line at a time. The
 * constructor waits for the "PORT n" line, from which Url builds its addresses. Fault, ClearFaults
 * and Requests each send a command and read its whole answer before returning, which keeps
 * commands and answers in step.
 */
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

RefService::RefService(const std::filesystem::path& root, std::string host) : host_(std::move(host)) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. Were the child to inherit the
  // write end of its own input, it would never see that input close.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string rootText = root.string();
  const char* argv[] = {KORVELA_REFSERVICE_PATH, "--root", rootText.c_str(), "--host", host_.c_str(), nullptr};
  const int rc = posix_spawn(&pid_, KORVELA_REFSERVICE_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdinFd_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " KORVELA_REFSERVICE_PATH);
  }
  stdout_ = ::fdopen(out[0], "r");
  // Blocks until the service reports its port. The newline is consumed too, so that the next
  // ReadLine starts on a fresh line.
  if (stdout_ == nullptr || std::fscanf(stdout_, "PORT %d", &port_) != 1 || std::fgetc(stdout_) != '\n') {
    // The destructor does not run when the constructor throws, so the pipe ends are closed here.
    if (stdout_) std::fclose(stdout_);
    stdout_ = nullptr;
    ::close(stdinFd_);
    stdinFd_ = -1;
    throw std::runtime_error("refservice did not start");
  }
}

RefService::~RefService() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  if (stdout_) std::fclose(stdout_);
  if (pid_ > 0) {
    int status = 0;
    // It ends when its standard input closes; a stuck one is ended by force.
    for (int i = 0; i < 100; ++i) {
      // 100 tries with 20 ms between them give the service about two seconds.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      ::usleep(20000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

std::string RefService::Url(const std::string& path) const {
  const bool ipv6 = host_.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + path;
}

}  // namespace korvela::test

namespace korvela::test {

void RefService::Send(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(stdinFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("refservice control channel closed");
}

std::string RefService::ReadLine() {
  char buf[4096];
  if (std::fgets(buf, sizeof buf, stdout_) == nullptr) throw std::runtime_error("refservice did not answer");
  std::string line = buf;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

bool RefService::Fault(const std::string& rule) {
  Send("FAULT " + rule);
  return ReadLine() == "OK";
}

void RefService::ClearFaults() {
  Send("CLEAR");
  // The answer is read and dropped, or the next command would take it for its own.
  ReadLine();
}

std::vector<std::string> RefService::Requests() {
  Send("REQUESTS");
  std::vector<std::string> lines;
  // If the service ends before sending END, ReadLine throws, so the loop cannot run on forever.
  for (std::string line = ReadLine(); line != "END"; line = ReadLine()) lines.push_back(line);
  return lines;
}

}  // namespace korvela::test
