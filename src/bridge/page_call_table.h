#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/page_args.h"

namespace korvela {

// Handlers of page calls by message name, compared exactly and in the order they
// were added; the first match wins. A handler that owes the page a result writes
// it with TLumPipe under the message name.
class TPageCallTable {
 public:
  using Handler = std::function<void(const PageArgs& args)>;

  void Add(std::string messageName, Handler handler);
  // False when no handler has this name.
  bool Dispatch(const std::string& messageName, const PageArgs& args) const;

 private:
  std::vector<std::pair<std::string, Handler>> handlers_;
};

}  // namespace korvela
