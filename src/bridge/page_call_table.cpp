/*
 * Pairs message names with handlers in a list searched from the front, so a duplicate added later
 * never runs and an unknown name leaves the reply untouched.
 */
#include "bridge/page_call_table.h"

namespace korvela {

void TPageCallTable::Add(std::string messageName, Handler handler) {
  handlers_.emplace_back(std::move(messageName), std::move(handler));
}

bool TPageCallTable::Dispatch(const std::string& messageName, const PageArgs& args, TPageReply& reply) const {
  for (const auto& [name, handler] : handlers_) {
    if (name != messageName) continue;
    handler(args, reply);
    return true;
  }
  return false;
}

}  // namespace korvela
