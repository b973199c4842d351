#include "shell/pending_update.h"

#include "update/pending_hand_over.h"

namespace korvela {

bool CheckPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile) {
  return HandOverPendingUpdate(programFolder, programFile);
}

}  // namespace korvela
