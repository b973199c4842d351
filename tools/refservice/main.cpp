// korvela-refservice: a local stand-in for the song service.
//
//   korvela-refservice --root DIR [--host 127.0.0.1] [--port 0]
//
// Serves the files under DIR (GET and HEAD, with byte ranges). Prints "PORT <n>"
// on standard output once it listens, and ends when standard input closes, so a
// test that starts it never leaves it behind.
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "protocol_service.h"

namespace {

struct Options {
  std::string root = ".";
  std::string host = "127.0.0.1";
  int port = 0;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--root") o.root = argv[++i];
    else if (arg == "--host") o.host = argv[++i];
    else if (arg == "--port") o.port = std::stoi(argv[++i]);
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s --root DIR [--host 127.0.0.1] [--port 0]\n", argv[0]);
    return 2;
  }
  httplib::Server server;
  if (!server.set_mount_point("/", options.root)) {
    std::fprintf(stderr, "refservice: cannot serve %s\n", options.root.c_str());
    return 1;
  }
  korvela::refservice::RegisterProtocol(server, options.root);
  const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                                      : (server.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port < 0) {
    std::fprintf(stderr, "refservice: cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  // The parent closes our standard input when it is done (or dies).
  std::thread watcher([&server] {
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    server.stop();
  });
  server.listen_after_bind();
  watcher.join();
  return 0;
}
