/*
 * Binds a loopback port in the constructor, then serves one connection at a time on a background
 * thread until the destructor sets a flag and joins it. Serve() accepts and closes each client,
 * while Answer() reads one request and sends one response in between. The texts and the announced
 * length are set before the thread starts and are only read afterwards, so the stop flag is the
 * one member both threads use while it changes.
 */
#include "update/short_body_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace korvela::test {

ShortBodyServer::ShortBodyServer(std::string description, std::string signature, std::string body,
                                 size_t announcedLength)
    : description_(std::move(description)),
      signature_(std::move(signature)),
      body_(std::move(body)),
      announced_(announcedLength) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind() lets the system pick a free one and getsockname() reads it back
  // for Url().
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ShortBodyServer::~ShortBodyServer() {
  stop_ = true;
  // The thread polls the listener, so it must have ended before the descriptor is closed.
  thread_.join();
  ::close(listener_);
}

std::string ShortBodyServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ShortBodyServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms limit bounds how long an idle server takes to notice `stop_`.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Answer(client);
    ::close(client);
  }
}

void ShortBodyServer::Answer(int client) {
  std::string request;
  char buf[4096];
  // Headers may arrive in several pieces, so reading goes on to the blank line that ends them. Ten
  // seconds of silence or a closed connection ends the exchange without an answer.
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  const bool head = request.starts_with("HEAD ");
  // The spaces on both sides make the whole path match: a request for "/pkg/update.xml.sig" does
  // not count as one for "/pkg/update.xml".
  const bool isDescription = request.find(" /pkg/update.xml ") != std::string::npos;
  const bool isSignature = request.find(" /pkg/update.xml.sig ") != std::string::npos;
  const std::string& body = isDescription ? description_ : isSignature ? signature_ : body_;
  // With a body of 10 bytes and an announced length of 100, the client is promised 100 bytes and
  // sees the connection close after 10.
  const size_t announced = isDescription || isSignature ? body.size() : announced_;
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
  if (!head) answer += body;
  ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace korvela::test
