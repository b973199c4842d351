#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace korvela::test {

// Runs korvela-refservice on a free loopback port for the life of the object (or on
// another of this computer's addresses, given as `host`).
class RefService {
 public:
  explicit RefService(const std::filesystem::path& root, std::string host = "127.0.0.1");
  ~RefService();
  RefService(const RefService&) = delete;
  RefService& operator=(const RefService&) = delete;

  int port() const { return port_; }

  // Adds a fault rule ("path=/a.mp4 action=cut at=1000 times=1"; see
  // tools/refservice/fault_rules.h); false when the service rejects it.
  bool Fault(const std::string& rule);
  void ClearFaults();
  // The requests answered since the last call ("GET /a.mp4 bytes=0-2097151", "HEAD /a.mp4").
  std::vector<std::string> Requests();

  // "http://<host>:<port>" + path (path starts with "/").
  std::string Url(const std::string& path = "/") const;

 private:
  std::string host_;
  pid_t pid_ = -1;
  void Send(const std::string& line);
  std::string ReadLine();

  int stdinFd_ = -1;
  FILE* stdout_ = nullptr;
  int port_ = 0;
};

}  // namespace korvela::test
