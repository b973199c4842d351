// korvela-refservice: a local stand-in for the song service.
//
//   korvela-refservice --root DIR [--host 127.0.0.1] [--port 0] [--fault "RULE"]...
//
// Serves the files under DIR (GET and HEAD, with byte ranges), spoiling answers as
// fault rules say (see fault_rules.h). Prints "PORT <n>" on standard output once it
// listens; then reads control commands on standard input (see control_channel.h)
// and ends when standard input closes, so a test that starts it never leaves it behind.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control_channel.h"
#include "fault_rules.h"
#include "file_service.h"
#include "request_log.h"

#include "catalogue_service.h"
#include "protocol_service.h"

namespace {

struct Options {
  std::string root = ".";
  std::string host = "127.0.0.1";
  int port = 0;
  std::vector<std::string> faults;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--root") o.root = argv[++i];
    else if (arg == "--host") o.host = argv[++i];
    else if (arg == "--port") o.port = std::stoi(argv[++i]);
    else if (arg == "--fault") o.faults.push_back(argv[++i]);
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s --root DIR [--host 127.0.0.1] [--port 0] [--fault RULE]...\n", argv[0]);
    return 2;
  }
  // A client that goes away mid-answer must not end the service.
  ::signal(SIGPIPE, SIG_IGN);
  refservice::FaultRules rules;
  refservice::RequestLog log;
  for (const auto& text : options.faults) {
    std::string error;
    uint32_t seed = 0;
    const auto rule = refservice::ParseFaultRule(text, error, &seed);
    if (!rule) {
      std::fprintf(stderr, "refservice: %s\n", error.c_str());
      return 2;
    }
    rules.Add(*rule, text.find("seed=") != std::string::npos ? std::optional<uint32_t>(seed) : std::nullopt);
  }
  std::atomic<bool> stopping{false};
  httplib::Server server;
  // Stalled answers hold a thread each; enough threads keep the others served.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_keep_alive_max_count(1000);
  // The protocol's own paths first: the file routes take every other GET.
  korvela::refservice::RegisterProtocol(server, options.root);
  korvela::refservice::RegisterCatalogue(server, options.root);
  refservice::AddFileRoutes(server, options.root, rules, log, stopping);
  refservice::AddProtocolFaults(server, rules, log, stopping, {"/telnet", "/detect"});
  const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                                     : (server.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port < 0) {
    std::fprintf(stderr, "refservice: cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  // The parent closes our standard input when it is done (or dies).
  std::thread control([&] {
    refservice::RunControlChannel(STDIN_FILENO, stdout, rules, log);
    stopping = true;
    server.stop();
  });
  server.listen_after_bind();
  control.join();
  return 0;
}
