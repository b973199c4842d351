#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace korvela::test {

// Runs korvela-refservice on a free loopback port for the life of the object.
class RefService {
 public:
  explicit RefService(const std::filesystem::path& root);
  ~RefService();
  RefService(const RefService&) = delete;
  RefService& operator=(const RefService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (path starts with "/").
  std::string Url(const std::string& path = "/") const;

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
};

}  // namespace korvela::test
