#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cache/down_data.h"
#include "player/play_data.h"
#include "service/link_book.h"
#include "service/telnet_data.h"
#include "state/main_data.h"

namespace korvela::bench {

// The program's modules for benchmarks of page calls: a service connection that is
// never started, and the player over a play database in `folder` with its song
// cache on a folder there that has room to spare.
struct BenchModules {
  BenchModules(TMainDataDM& state, const std::filesystem::path& folder)
      : telnet(IdleTelnetParts()), playData(state, telnet, ScratchDisk(folder), (folder / "ikx.dat").string()) {}

  static TTelnetParts IdleTelnetParts() {
    TTelnetParts parts;
    parts.linkBook = std::make_shared<TFixedLinkBook>(
        TLinkBookValues{"2.1", "http://127.0.0.1:9/telnet", "http://bench.test/", 1, "http://127.0.0.1:9/detect"});
    return parts;
  }
  static TPlayerParts ScratchDisk(const std::filesystem::path& folder) {
    TPlayerParts parts;
    const std::string drive = (folder / "disk").string() + "/";
    std::filesystem::create_directories(drive);
    parts.drives = {[drive] { return std::vector<std::string>{drive}; }, [](const std::string&) { return 1ull << 32; },
                    [](const std::string&) { return true; }};
    return parts;
  }

  TTelnetDataDM telnet;
  TPlayDataDM playData;
  TDownDataDM downData;
};

}  // namespace korvela::bench
