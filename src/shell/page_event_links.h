#pragma once

namespace korvela {

class TGuestServer;
class TVoice;
class TMainDataDM;
class TTelnetDataDM;
class TPlayDataDM;

// The main window's connections, made once when it is created: every change of
// the application state, the service connection, the player and its two lists
// becomes its call into the main page, and the service's offline and update
// commands go to the main window. Lines run in the page of MainForm(); while
// there is none (before it is made, after it is freed) they go nowhere. The
// guest server (when given) hears of every change of the queue and of what plays.
void LinkPageEvents(TMainDataDM& mainData, TTelnetDataDM& telnet, TPlayDataDM& playData, TGuestServer* guests,
                    TVoice* voice = nullptr);

}  // namespace korvela
