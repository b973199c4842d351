#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvela {

// Taking turns when several people sing: the next song is the earliest waiting
// order of the performer who sang least recently. A performer's own orders keep
// their queue order, and orders without a performer count as one performer.
// Remembers who sang when for the running program only.
class TPerformerRotation {
 public:
  struct TQueued {
    int32_t OrderId = 0;
    std::string Performer;
  };

  // An order of `performer` began to play.
  void Sang(const std::string& performer, int32_t orderId);
  // The index in `queue` (play order) of the order that plays next, or -1 when the
  // queue is empty. The performer who sang last comes again only when nobody else
  // waits; then their order after the one they sang (the first again after the last).
  int Next(const std::vector<TQueued>& queue) const;

 private:
  struct TTurn {
    int64_t serial = 0;   // when they last began to sing; 0: not yet
    int32_t orderId = 0;  // the order they sang then
  };
  std::map<std::string, TTurn> turns_;
  int64_t serial_ = 0;
};

}  // namespace korvela
