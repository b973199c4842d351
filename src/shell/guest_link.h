#pragma once

#include <memory>

namespace korvela {

class TGuestServer;
class TMainDataDM;
class TPlayDataDM;
class TTelnetDataDM;

// Song requests from phones in the running program: the guest server on the
// queue, its page files beside the program's pages, the catalogue the service
// names; started, stopped and changed as its settings say (at once when the page
// writes them), and the page told of phones that pair or go.
std::unique_ptr<TGuestServer> MakeGuestServer(TMainDataDM& mainData, TTelnetDataDM& telnet, TPlayDataDM& playData);

}  // namespace korvela
