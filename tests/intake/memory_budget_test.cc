// The memory budget that lets large decoders run side by side only within
// bounds.
#include "intake/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The second taker calls its stop check once per round it waits: once it
// is seen waiting (a take that never waits would be done instead), the
// first lease goes back and the second is taken.
TEST(MemoryBudget, ALeaseWaitsUntilEnoughIsGivenBack) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Lease> first(budget.take(70, [] {}));
  std::atomic<int> rounds_waited{0};
  std::atomic<bool> second_taken{false};
  std::thread other([&] {
    const MemoryBudget::Lease second = budget.take(40, [&rounds_waited] { ++rounds_waited; });
    second_taken = true;
  });
  while (rounds_waited.load() == 0 && !second_taken.load()) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(second_taken.load());
  first.reset();
  other.join();
  EXPECT_TRUE(second_taken.load());
}

TEST(MemoryBudget, MoreThanTheWholeRunsAloneAndAStopEndsTheWait) {
  MemoryBudget budget(100);
  {
    const MemoryBudget::Lease all = budget.take(1000, [] {});
    EXPECT_THROW(budget.take(1, [] { throw std::runtime_error("stop"); }), std::runtime_error);
  }
  const MemoryBudget::Lease again = budget.take(100, [] { throw std::runtime_error("no wait expected"); });
}

}  // namespace

// try_take never waits: it takes what is free now, or nothing, and what it
// took is free again once its lease goes.
TEST(MemoryBudget, TryTakeTakesOnlyWhatIsFreeNow) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Lease> first = budget.try_take(60);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(budget.try_take(50).has_value());
  EXPECT_TRUE(budget.try_take(40).has_value());
  first.reset();
  EXPECT_TRUE(budget.try_take(100).has_value());
  EXPECT_FALSE(budget.try_take(101).has_value());
}
