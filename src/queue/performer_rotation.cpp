#include "queue/performer_rotation.h"

namespace korvela {

void TPerformerRotation::Sang(const std::string& performer, int32_t orderId) {
  turns_[performer] = {++serial_, orderId};
}

int TPerformerRotation::Next(const std::vector<TQueued>& queue) const {
  // Each performer's orders in queue order; performers by their first order.
  std::vector<std::string> performers;
  std::map<std::string, std::vector<int>> ordersOf;
  for (int i = 0; i < static_cast<int>(queue.size()); ++i) {
    auto& list = ordersOf[queue[i].Performer];
    if (list.empty()) performers.push_back(queue[i].Performer);
    list.push_back(i);
  }
  if (performers.empty()) return -1;
  const auto turnOf = [this](const std::string& performer) {
    const auto it = turns_.find(performer);
    return it == turns_.end() ? TTurn{} : it->second;
  };
  // Least recent first; among equals (nobody has sung yet) the one queued first.
  const std::string* chosen = &performers.front();
  for (const std::string& p : performers)
    if (turnOf(p).serial < turnOf(*chosen).serial) chosen = &p;
  const std::vector<int>& own = ordersOf[*chosen];
  const int32_t last = turnOf(*chosen).orderId;
  for (size_t k = 0; k < own.size(); ++k)
    if (queue[own[k]].OrderId == last) return own[(k + 1) % own.size()];
  return own.front();
}

}  // namespace korvela
