// Taking turns: queues and who sang before, and the order in which they play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queue/performer_rotation.h"

namespace korvela {
namespace {

using TQueued = TPerformerRotation::TQueued;

// Plays the queue out as KTV does: each order leaves the queue once it began.
std::vector<int32_t> PlayOut(TPerformerRotation& rotation, std::vector<TQueued> queue) {
  std::vector<int32_t> played;
  while (!queue.empty()) {
    const int next = rotation.Next(queue);
    if (next < 0 || next >= static_cast<int>(queue.size())) break;
    played.push_back(queue[next].OrderId);
    rotation.Sang(queue[next].Performer, queue[next].OrderId);
    queue.erase(queue.begin() + next);
  }
  return played;
}

TEST(PerformerRotation, TheOneWhoSangLeastRecentlyGoesNextWithTheirEarliestOrder) {
  struct Case {
    const char* name;
    std::vector<TQueued> sungBefore;  // in the order they sang
    std::vector<TQueued> queue;
    std::vector<int32_t> plays;
  } cases[] = {
      {"nobody has sung: first come, first served, then by turns",
       {},
       {{1, "Anna"}, {2, "Anna"}, {3, "Ben"}, {4, "Chen"}},
       {1, 3, 4, 2}},
      {"many orders of one performer wait for the others",
       {},
       {{1, "Anna"}, {2, "Anna"}, {3, "Anna"}, {4, "Ben"}},
       {1, 4, 2, 3}},
      {"who sang earlier goes before who sang later, and newcomers before both",
       {{90, "Anna"}, {91, "Ben"}},
       {{1, "Ben"}, {2, "Anna"}, {3, "Chen"}},
       {3, 2, 1}},
      {"orders without a performer count as one performer", {}, {{1, ""}, {2, ""}, {3, "Anna"}}, {1, 3, 2}},
      {"one performer alone sings in queue order", {{90, "Anna"}}, {{1, "Anna"}, {2, "Anna"}, {3, "Anna"}}, {1, 2, 3}},
      {"names are told apart exactly", {}, {{1, "anna"}, {2, "Anna"}, {3, "anna"}, {4, "Anna"}}, {1, 2, 3, 4}},
      {"an empty queue plays nothing", {{90, "Anna"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPerformerRotation rotation;
    for (const TQueued& s : c.sungBefore) rotation.Sang(s.Performer, s.OrderId);
    EXPECT_EQ(PlayOut(rotation, c.queue), c.plays);
  }
}

// At home the orders stay in the queue: each performer goes round their own orders.
TEST(PerformerRotation, OrdersThatStayInTheQueueComeRoundPerPerformer) {
  TPerformerRotation rotation;
  const std::vector<TQueued> queue = {{1, "Anna"}, {2, "Anna"}, {3, "Ben"}};
  std::vector<int32_t> played;
  for (int i = 0; i < 6; ++i) {
    const int next = rotation.Next(queue);
    ASSERT_GE(next, 0);
    played.push_back(queue[next].OrderId);
    rotation.Sang(queue[next].Performer, queue[next].OrderId);
  }
  EXPECT_EQ(played, (std::vector<int32_t>{1, 3, 2, 3, 1, 3}));
}

}  // namespace
}  // namespace korvela
