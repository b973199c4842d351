#include "shell/pending_update.h"

#include "platform/folders.h"
#include "update/pending_hand_over.h"

namespace korvela {

bool CheckPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile) {
  // A folder the package manager keeps gets no updates of ours.
  return ProgramFolderIsTheUsers() && HandOverPendingUpdate(programFolder, programFile);
}

}  // namespace korvela
