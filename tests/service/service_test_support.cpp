#include "service/service_test_support.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvela::test {
namespace {

// libcurl treats any return value other than the bytes offered as a write error. The data has no
// terminating zero, hence the explicit length.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A null form sends a GET, otherwise a POST. libcurl does not copy the form text, so it must live
// until the transfer ends. Only transport errors throw; an HTTP error status returns its body like
// any other answer.
std::string Http(const std::string& url, const std::string* form) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (form != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form->c_str());
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error("control call failed: " + url);
  return body;
}

// Keeps & and = inside a JSON body from splitting the form. The escaped text belongs to libcurl
// and is released with curl_free.
std::string Escape(const std::string& s) {
  char* e = curl_escape(s.c_str(), static_cast<int>(s.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

}  // namespace

// root_ is declared before service_, so the folder exists when the service starts.
ProtocolService::ProtocolService() : service_(root_.path()) {}

void ProtocolService::Control(const std::string& what, const std::string& form) const {
  Http(service_.Url("/control/" + what), &form);
}

void ProtocolService::Fail(const std::string& cmd, const std::string& mode, int ms, int code, int times) {
  Control("fail", "cmd=" + Escape(cmd) + "&mode=" + mode + "&ms=" + std::to_string(ms) +
                      "&code=" + std::to_string(code) + "&times=" + std::to_string(times));
}

void ProtocolService::Answer(const std::string& cmd, const std::string& body) {
  Control("answer", "cmd=" + Escape(cmd) + "&body=" + Escape(body));
}

void ProtocolService::Detect(int status) { Control("detect", "status=" + std::to_string(status)); }

nlohmann::json ProtocolService::Requests() const {
  return nlohmann::json::parse(Http(service_.Url("/control/requests"), nullptr));
}

// Fetches the whole list anew on each call, so a polling test sees new arrivals.
std::vector<nlohmann::json> ProtocolService::RequestsOf(const std::string& cmd) const {
  std::vector<nlohmann::json> out;
  for (const auto& r : Requests())
    if (r["Cmd"] == cmd) out.push_back(r);
  return out;
}

std::string DeadUrl() {
  // A port that was just free; nothing listens there afterwards.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one; getsockname then writes that choice
  // back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/telnet";
}

size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

size_t ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // Past the six characters of "VmRSS:", stoul skips the blanks and stops at the unit.
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

// urls may hold several addresses separated by commas.
std::shared_ptr<ILinkBook> LinkBookFor(const std::string& urls, const std::string& detectUrl, int repeatCount,
                                       const std::string& version) {
  return std::make_shared<TFixedLinkBook>(
      TLinkBookValues{version, urls, "http://refservice.test/", repeatCount, detectUrl});
}

}  // namespace korvela::test
