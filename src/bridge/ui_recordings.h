#pragma once

#include <string>

#include "bridge/ui_web_main.h"

namespace korvela {

// RecordingsUI of the main page: the user's recordings.
class TUIRecordings : public TUIWebMain {
 public:
  // The whole list as Player.GetRecordings gives it, whenever it changes.
  static void Update(const std::string& ListJson);
  // The file name of the recording that plays now ("" when none does).
  static void SetPlaying(const std::string& FileName);
};

}  // namespace korvela
