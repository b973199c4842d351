#pragma once

#include "bridge/extension_classes.h"
#include "bridge/page_call_table.h"

namespace korvela {

// Adds the handlers of the six page objects beside Window to `table`, in the
// order their message names are compared. Each reads its arguments by index,
// forwards to the module that owns the work and, when the page waits, writes its
// result into the call's reply. "TExtensionJsApplication.Update" has no handler.
void RegisterPageHandlers(TPageCallTable& table, const TPageModules& modules);

}  // namespace korvela
