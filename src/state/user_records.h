#pragma once

#include <cstdint>
#include <string>

#include "platform/date_time.h"

namespace korvela {

// The logged-in user's records as the service sends them. Their JSON forms
// belong to the service client.
struct TKxVip {
  int32_t VipId = 0;  // 0 or less: no VIP
  std::string VipName;
  TDateTime EndDate = 0;
  int32_t RemainDays = 0;
  bool operator==(const TKxVip&) const = default;
};

struct TKxUser {
  int32_t UserId = 0;  // 0: nobody logged in
  std::string NickName;
  std::string Photo;
  TKxVip Vip;
  bool operator==(const TKxUser&) const = default;
};

// The installer notice: how urgent, and where the installer is.
struct TInstallInfo {
  int32_t Necessary = 0;
  std::string Url;
  bool operator==(const TInstallInfo&) const = default;
};

// A download's server and its speed, as the service hears of it.
struct TTrafficInfo {
  std::string Domain;
  int32_t Speed = 0;  // bytes per second
};

}  // namespace korvela
