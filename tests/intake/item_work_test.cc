// What the workers and the walk share about one item: steps listed in order
// and finished in any, and which steps may be skipped.
#include "intake/item_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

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

}  // namespace
