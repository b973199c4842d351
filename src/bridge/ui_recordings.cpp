#include "bridge/ui_recordings.h"

namespace korvela {

// The list goes as a script string, escaped whole, and the page reads it as JSON:
// names and titles come from files anyone may have named.
void TUIRecordings::Update(const std::string& ListJson) { Call("RecordingsUI.Update(\"%s\")", {ListJson}); }

void TUIRecordings::SetPlaying(const std::string& FileName) { Call("RecordingsUI.SetPlaying(\"%s\")", {FileName}); }

}  // namespace korvela
