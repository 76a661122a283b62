// The thin clients' timers: the slot due first comes out first (of equal
// deadlines the lowest slot), through every change the run loop makes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "tools/loadbot/timers.h"

namespace {

using loadbot::SlotTimers;

TEST(LoadbotTimers, EarliestFirstTiesBySlotAndAMovedSlotKeepsItsDeadline) {
  auto t = std::make_unique<SlotTimers>();
  EXPECT_EQ(loadbot::timers_earliest(t.get()), INT64_MAX);
  EXPECT_EQ(loadbot::timers_due(t.get(), INT64_MAX), -1);
  loadbot::timers_set(t.get(), 5, 100);
  loadbot::timers_set(t.get(), 2, 100);
  loadbot::timers_set(t.get(), 9, 50);
  EXPECT_EQ(loadbot::timers_due(t.get(), 49), -1) << "nothing is due before its deadline";
  EXPECT_EQ(loadbot::timers_due(t.get(), 50), 9);
  loadbot::timers_set(t.get(), 9, 200);  // stepped: due again later
  EXPECT_EQ(loadbot::timers_due(t.get(), 150), 2) << "equal deadlines go by slot";
  loadbot::timers_remove(t.get(), 2);
  loadbot::timers_move(t.get(), 9, 1);  // the last slot fills a gap: it keeps its deadline, under its new number
  loadbot::timers_set(t.get(), 5, 300);
  EXPECT_EQ(loadbot::timers_due(t.get(), 250), 1);
  EXPECT_EQ(loadbot::timers_earliest(t.get()), 200);
}

// Thousands of random changes against a plain ordered set of (deadline, slot).
TEST(LoadbotTimers, AgreeWithAnOrderedSetThroughRandomChanges) {
  auto t = std::make_unique<SlotTimers>();
  std::set<std::pair<int64_t, int32_t>> model;
  std::map<int32_t, int64_t> of_slot;
  std::mt19937 random(56);
  auto drop = [&](int32_t slot) {
    auto it = of_slot.find(slot);
    if (it == of_slot.end()) return;
    model.erase({it->second, slot});
    of_slot.erase(it);
  };
  for (int step = 0; step < 20000; ++step) {
    int32_t slot = int32_t(random() % 64);
    int64_t deadline = int64_t(random() % 200);
    switch (random() % 4) {
      case 0:
      case 1:
        loadbot::timers_set(t.get(), slot, deadline);
        drop(slot);
        model.insert({deadline, slot});
        of_slot[slot] = deadline;
        break;
      case 2:
        loadbot::timers_remove(t.get(), slot);
        drop(slot);
        break;
      default: {
        int32_t to = int32_t(random() % 64);
        if (of_slot.count(to) != 0 || of_slot.count(slot) == 0) break;
        loadbot::timers_move(t.get(), slot, to);
        int64_t d = of_slot[slot];
        drop(slot);
        model.insert({d, to});
        of_slot[to] = d;
      }
    }
    ASSERT_EQ(t->count, int(model.size())) << step;
    int64_t now = int64_t(random() % 200);
    int32_t expected = !model.empty() && model.begin()->first <= now ? model.begin()->second : -1;
    ASSERT_EQ(loadbot::timers_due(t.get(), now), expected) << step;
  }
}

}  // namespace
