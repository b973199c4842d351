#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "platform/network_state.h"
#include "service/link_book.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela::test {

// A reference service instance with its own root folder and its control calls.
class ProtocolService {
 public:
  ProtocolService();
  std::string TelnetUrl() const { return service_.Url("/telnet"); }
  std::string DetectUrl() const { return service_.Url("/detect"); }
  std::string Url(const std::string& path) const { return service_.Url(path); }
  // The folder the service serves files from (and reads "songaddr.json" in).
  const std::filesystem::path& Root() const { return root_.path(); }

  // mode: status | stall | slow | cut | garbage | error | offline | none
  void Fail(const std::string& cmd, const std::string& mode, int ms = 30000, int code = 500, int times = -1);
  void Answer(const std::string& cmd, const std::string& body);
  // A fault rule of the service's own (e.g. "path=/telnet action=refuse times=1").
  bool Fault(const std::string& rule) { return service_.Fault(rule); }
  void ClearFaults() { service_.ClearFaults(); }
  // The protocol requests that met the fault rules since the last call ("POST /telnet").
  std::vector<std::string> Seen() { return service_.Requests(); }
  void Detect(int status);
  // The commands received, oldest first: {"Ver","Cmd","Params","Cookie"}.
  nlohmann::json Requests() const;
  std::vector<nlohmann::json> RequestsOf(const std::string& cmd) const;

 private:
  void Control(const std::string& what, const std::string& form) const;
  TempDir root_;
  RefService service_;
};

// A loopback address where nothing listens.
std::string DeadUrl();

// Threads of this process now (entries of /proc/self/task).
size_t ThreadCount();
// Resident memory of this process now, in KiB (VmRSS of /proc/self/status).
size_t ResidentKiB();

// Sanitizer builds keep shadow memory and freed-block quarantines, so resident-size
// figures say nothing about what the program itself holds there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentSizeIsMeaningful = false;
#else
inline constexpr bool kResidentSizeIsMeaningful = true;
#endif

class FakeNetwork final : public INetworkState {
 public:
  bool IsConnected() override { return connected; }
  std::atomic<bool> connected{true};
};

std::shared_ptr<ILinkBook> LinkBookFor(const std::string& urls, const std::string& detectUrl, int repeatCount = 1,
                                       const std::string& version = "2.1");

// Runs `fn` on a worker thread while the main loop keeps running; returns its result.
template <class F>
auto OffMainThread(F fn) -> decltype(fn()) {
  auto task = std::async(std::launch::async, std::move(fn));
  PumpUntil([&] { return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kWaitForever);
  return task.get();
}

}  // namespace korvela::test
