#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace korvela {

// A failed request: no connection, a time-out, an HTTP error status, a body cut
// short, an abort. what() is the text reported to the user and the log.
class THttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One HTTP client for a run of requests (libcurl): the connection stays open
// between the requests of one object. Only http and https addresses are taken,
// also as redirect targets. Every request throws THttpError on failure; an
// exception thrown by OnWork or ShouldStop ends the request and is rethrown.
class THttpTransfer {
 public:
  THttpTransfer();
  ~THttpTransfer();
  THttpTransfer(const THttpTransfer&) = delete;
  THttpTransfer& operator=(const THttpTransfer&) = delete;

  uint32_t ConnectTimeoutMs = 5000;
  // Longest time without a byte from the server (time spent in OnWork excluded); 0: none.
  uint32_t ReadTimeoutMs = 5000;
  // Longest time of a whole request; 0: none.
  uint32_t TotalTimeoutMs = 0;
  // Called as the body arrives, with the body bytes received so far; false aborts.
  std::function<bool(int64_t received)> OnWork;
  // Checked while waiting on the network (at least every 50 ms); true aborts.
  std::function<bool()> ShouldStop;

  // The content length of a HEAD answer; -1 when the answer names none.
  int64_t Head(const std::string& url);
  // The bytes [from, to] of `url` (to is clamped by the server at the file's end).
  // The answer must be that range; of a server that sends the whole file instead
  // only the range is kept, and the transfer ends once it is in. OnWork counts the
  // bytes of the range.
  std::string GetRange(const std::string& url, int64_t from, int64_t to);
  // The whole file into the open descriptor `fd`; returns the bytes written.
  int64_t GetToFile(const std::string& url, int fd);

  // One request's progress (shared with the libcurl callbacks).
  struct Request;

 private:
  void Perform(Request& request);

  void* multi_;
  void* easy_;
};

}  // namespace korvela
