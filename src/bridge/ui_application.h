#pragma once

#include <cstdint>
#include <string>

#include "bridge/kx_message.h"
#include "bridge/ui_web_main.h"
#include "service/protocol_records.h"

namespace korvela {

// ApplicationUI of the main page: the service connection, the user and messages.
class TUIApplication : public TUIWebMain {
 public:
  static void Initialize();
  static void UpdateLogin(const TLoginResult& ALoginResult);
  static void UpdateVip(const TKxVip& AVip);
  static void UpdateMail(int32_t NewMail);
  // The VIP record inside the user's information.
  static void UpdateMyInfo(const TKxUser& AMyInfoResult);
  static void ShowTelnet(const std::string& TelnetText);
  static void ShowMessage(const TKxMessage& AMessage);
  // Phones paired or removed, or the guest server started or stopped: the page
  // asks Application.GetGuestAccess again.
  static void UpdateGuests();
};

}  // namespace korvela
