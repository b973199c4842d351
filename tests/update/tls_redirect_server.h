#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace korvela::test {

// A loopback https server with a certificate made for it on the spot: it answers
// every path below "/pkg/" with a redirect to the target given + that path, and
// serves the files below `root` under "/direct/".
class TlsRedirectServer {
 public:
  // Writes the server's certificate (PEM) to `certFile` for the client to trust.
  TlsRedirectServer(const std::filesystem::path& root, const std::filesystem::path& certFile);
  ~TlsRedirectServer();
  TlsRedirectServer(const TlsRedirectServer&) = delete;
  TlsRedirectServer& operator=(const TlsRedirectServer&) = delete;

  void RedirectTo(const std::string& target);
  // "https://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::string target_;
};

}  // namespace korvela::test
