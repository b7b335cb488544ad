// What the workers and the walk share about one item: steps listed in order
// and finished in any, which steps may be skipped, and the memory budget
// that lets large decoders run side by side only within bounds.
#include "intake/item_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "intake/memory_budget.h"

namespace {

using namespace std::chrono_literals;

TEST(ItemWork, StepsComeInTheOrderListedAndTheListEndsWithItsFailure) {
  ItemWork work;
  EXPECT_FALSE(work.wait_listed(0, 1ms));
  work.add(StepKind::line, "first");
  work.add(StepKind::additional_copy, "a/b.txt", "staged-0");
  ASSERT_TRUE(work.wait_listed(1, 1ms));
  EXPECT_EQ(work.listed(0)->text, "first");
  EXPECT_EQ(work.listed(1)->staged, "staged-0");
  EXPECT_FALSE(work.wait_listed(2, 1ms));
  work.end(std::make_exception_ptr(std::runtime_error("cannot open")));
  ASSERT_TRUE(work.wait_listed(2, 1ms));
  EXPECT_EQ(work.listed(2), nullptr);
  EXPECT_THROW(std::rethrow_exception(work.end_failure()), std::runtime_error);
}

TEST(ItemWork, AStepFinishedOnAnotherThreadWakesTheWaitWithItsFailure) {
  ItemWork work;
  const std::size_t step = work.add(StepKind::check, "inner.pak");
  EXPECT_FALSE(work.wait_finished(step, 1ms));
  std::thread worker([&] { work.finish_step(step, std::make_exception_ptr(std::runtime_error("CRC"))); });
  EXPECT_TRUE(work.wait_finished(step, 10s));
  worker.join();
  EXPECT_THROW(std::rethrow_exception(work.failure_of(step)), std::runtime_error);
}

// A failed step ends the item there: the steps after the earliest failure
// are not needed, those before it still are, whichever finished first.
TEST(ItemWork, StepsAfterTheEarliestFailureAndAllOfAClosedItemAreSkipped) {
  ItemWork work;
  for (int i = 0; i < 8; ++i) work.add(StepKind::additional_copy, "m", "s");
  work.finish_step(6, std::make_exception_ptr(std::runtime_error("late")));
  work.finish_step(4, std::make_exception_ptr(std::runtime_error("early")));
  work.finish_step(5);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(work.skips(i), i > 4) << i;
  EXPECT_THROW(work.throw_if_skipped(7), StepSkipped);
  EXPECT_NO_THROW(work.throw_if_closed());
  work.close();
  EXPECT_TRUE(work.skips(0));
  EXPECT_THROW(work.throw_if_closed(), StepSkipped);
}

TEST(MemoryBudget, ALeaseWaitsUntilEnoughIsGivenBack) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Lease> first(budget.take(70, [] {}));
  std::atomic<bool> second_taken{false};
  std::thread other([&] {
    const MemoryBudget::Lease second = budget.take(40, [] {});
    second_taken = true;
  });
  std::this_thread::sleep_for(200ms);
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
