/*
 * Reports login, VIP, mail, message and guest changes to the page as ApplicationUI script calls.
 * Records pass through ToJson into an unquoted %s and so enter the script as they are.
 */
#include "bridge/ui_application.h"

namespace korvela {

void TUIApplication::Initialize() { Call("ApplicationUI.Initialize()"); }

void TUIApplication::UpdateLogin(const TLoginResult& ALoginResult) {
  Call("ApplicationUI.UpdateLogin(%s)", {ToJson(ALoginResult)});
}

void TUIApplication::UpdateVip(const TKxVip& AVip) { Call("ApplicationUI.UpdateVip(%s)", {ToJson(AVip)}); }

void TUIApplication::UpdateMail(int32_t NewMail) { Call("ApplicationUI.UpdateMail(%d)", {NewMail}); }

void TUIApplication::UpdateMyInfo(const TKxUser& AMyInfoResult) {
  Call("ApplicationUI.UpdateVip(%s)", {ToJson(AMyInfoResult.Vip)});
}

void TUIApplication::ShowTelnet(const std::string& TelnetText) {
  // The quotes around %s make FormatScript escape the text, so its line breaks cannot end the
  // script string.
  Call("ApplicationUI.ShowTelnet(\"%s\")", {TelnetText});
}

void TUIApplication::ShowMessage(const TKxMessage& AMessage) {
  Call("ApplicationUI.ShowMessage(%s)", {ToJson(AMessage)});
}

void TUIApplication::UpdateGuests() { Call("ApplicationUI.UpdateGuests()"); }

}  // namespace korvela
