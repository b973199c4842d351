#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace korvela::test {

// A loopback HTTP server for one failure the reference service cannot show: it
// answers "/pkg/update.xml" with `description`, "/pkg/update.xml.sig" with
// `signature`, and every other path with a body cut short of the length its headers
// announce (HEAD and GET alike).
class ShortBodyServer {
 public:
  ShortBodyServer(std::string description, std::string signature, std::string body, size_t announcedLength);
  ~ShortBodyServer();
  ShortBodyServer(const ShortBodyServer&) = delete;
  ShortBodyServer& operator=(const ShortBodyServer&) = delete;

  std::string Url(const std::string& path) const;

 private:
  void Serve();
  void Answer(int client);

  std::string description_, signature_, body_;
  size_t announced_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace korvela::test
