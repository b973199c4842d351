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

// A settings key only the program's own pages may write: the guest server's keys
// open the computer to the local network.
bool IsProgramOwnedSettingKey(const std::string& key);

}  // namespace korvela
