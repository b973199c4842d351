/*
 * Creates the guest server and ties it to the settings, the catalogue address and the page, using
 * one closure to bring the server in line at start and after later changes.
 */
#include "shell/guest_link.h"

#include "bridge/ui_application.h"
#include "guests/guest_server.h"
#include "guests/guest_settings.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "player/play_data.h"
#include "service/telnet_data.h"
#include "state/main_data.h"

namespace korvela {

std::unique_ptr<TGuestServer> MakeGuestServer(TMainDataDM& mainData, TTelnetDataDM& telnet, TPlayDataDM& playData) {
  // The address is looked up on every call, so telnet must outlive the server; without a
  // "Catalogue" entry the result is empty.
  auto server = std::make_unique<TGuestServer>(playData.PlayOrders(), ProgramFolder() / "ui" / "guest", [&telnet] {
    for (const TAppUrl& url : telnet.AppUrls())
      if (url.UrlName == "Catalogue") return url.UrlValue;
    return std::string();
  });
  // The callback stored in mainData keeps this raw pointer, so the returned server must live as
  // long as that callback can run.
  TGuestServer* guests = server.get();
  const auto apply = [guests](bool tellPage) {
    const TGuestSettings settings = ReadGuestSettings();
    if (!settings.enabled) {
      guests->Stop();
    } else if (!guests->Running() || guests->Config().port != settings.config.port) {
      // A stopped server or a new port goes through Start; other changes reach the running server
      // through Configure.
      if (!guests->Start(settings.config)) DebugLog("guest server: " + guests->LastError());
    } else {
      guests->Configure(settings.config);
    }
    if (tellPage) TUIApplication::UpdateGuests();
  };
  mainData.OnGuestSettingsChanged = [apply] { apply(true); };
  guests->OnGuestsChanged = [] { TUIApplication::UpdateGuests(); };
  apply(false);  // at start the page asks when it has loaded
  return server;
}

}  // namespace korvela
