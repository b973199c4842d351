#pragma once

#include <string>

#include "bridge/page_args.h"

namespace korvela {

// Where a calling document comes from.
enum class TOriginKind {
  Program,  // the program's own pages
  Service,  // the song service's application pages
  Other,    // anything else: advertisements, linked sites, about:blank
};

// Whether a document of `kind` may make the page call `messageName` with `args`
// (the arguments after the document address). The one place that says who may
// call what; the program's pages may do everything.
bool MayCall(TOriginKind kind, const std::string& messageName, const PageArgs& args);

// Whether a window's main frame may show a document of `kind`: the program's own
// pages and the service's application pages; anything else opens in the
// desktop's browser.
bool MayShowInWindow(TOriginKind kind);

// Whether script lines may run in a main frame showing a document of `kind`: only
// the program's own pages; what they carry (the log-in result with the user's
// key) is for nobody else.
bool MayRunScriptIn(TOriginKind kind);

// A settings key only the program's own pages may write: the guest server's keys
// open the computer to the local network.
bool IsProgramOwnedSettingKey(const std::string& key);

}  // namespace korvela
