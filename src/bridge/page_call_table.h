#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/page_args.h"
#include "bridge/page_reply.h"

namespace korvela {

// Handlers of page calls by message name, compared exactly and in the order they
// were added; the first match wins. A handler that owes the page a result writes
// it with TLumPipe into the call's own reply.
class TPageCallTable {
 public:
  using Handler = std::function<void(const PageArgs& args, TPageReply& reply)>;

  void Add(std::string messageName, Handler handler);
  // False when no handler has this name. A handler's exception reaches the caller.
  bool Dispatch(const std::string& messageName, const PageArgs& args, TPageReply& reply) const;

 private:
  std::vector<std::pair<std::string, Handler>> handlers_;
};

}  // namespace korvela
