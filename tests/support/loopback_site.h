#pragma once

#include <string>

typedef struct _SoupServer SoupServer;

namespace korvela::test {

// A web site of its own on loopback (its own origin), served from this process's
// main loop: every path answers with `html`.
class LoopbackSite {
 public:
  explicit LoopbackSite(std::string html);
  ~LoopbackSite();
  LoopbackSite(const LoopbackSite&) = delete;
  LoopbackSite& operator=(const LoopbackSite&) = delete;

  const std::string& Url() const { return url_; }  // "http://127.0.0.1:<port>/"

 private:
  std::string html_;
  SoupServer* server_ = nullptr;
  std::string url_;
};

}  // namespace korvela::test
