// Small work gathered into batches worth a thread: where a batch is cut by
// the items' costs, what flush() and take() hand on, and the order kept.
#include "common/batcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/worker_pool.h"

namespace {

struct BatchCase {
  const char* name;
  std::vector<std::uint64_t> costs;               // of items 0, 1, 2, ... in turn
  std::vector<std::vector<int>> batches_posted;   // before flush()
  std::vector<int> flushed;                       // by flush(), if any
};

void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

class BatcherCuts : public testing::TestWithParam<BatchCase> {};

constexpr std::uint64_t QUARTER = THREAD_WORTH / 4;

TEST_P(BatcherCuts, ABatchGoesOnceWorthAThreadAndAnItemThatWouldPassItStartsTheNext) {
  const BatchCase& c = GetParam();
  std::vector<std::vector<int>> posted;
  std::vector<std::uint64_t> posted_costs;
  Batcher<int> batcher([&](std::vector<int> batch, std::uint64_t cost) {
    posted.push_back(std::move(batch));
    posted_costs.push_back(cost);
  });
  for (int i = 0; i < static_cast<int>(c.costs.size()); ++i) batcher.add(int(i), c.costs[i]);
  EXPECT_EQ(posted, c.batches_posted);
  for (std::size_t b = 0; b < posted.size(); ++b) {
    std::uint64_t sum = 0;
    for (const int item : posted[b]) sum += c.costs[item];
    EXPECT_EQ(posted_costs[b], sum) << "batch " << b;
    EXPECT_LE(sum, THREAD_WORTH) << "batch " << b;
  }
  batcher.flush();
  std::vector<std::vector<int>> expected = c.batches_posted;
  if (!c.flushed.empty()) expected.push_back(c.flushed);
  EXPECT_EQ(posted, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Costs, BatcherCuts,
    testing::Values(BatchCase{"four_quarters_make_one", {QUARTER, QUARTER, QUARTER, QUARTER}, {{0, 1, 2, 3}}, {}},
                    BatchCase{"a_fifth_quarter_starts_the_next", {QUARTER, QUARTER, QUARTER, QUARTER, QUARTER},
                              {{0, 1, 2, 3}}, {4}},
                    BatchCase{"a_big_item_goes_alone", {QUARTER, THREAD_WORTH, QUARTER}, {{0}, {1}}, {2}},
                    BatchCase{"one_that_would_pass_goes_next", {QUARTER * 3, QUARTER * 2}, {{0}}, {1}},
                    BatchCase{"tiny_items_wait_for_flush", {item_cost(10), item_cost(10)}, {}, {0, 1}}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// take() hands the items gathered to the caller, not to the batch's poster,
// and leaves nothing to flush.
TEST(Batcher, TakeHandsTheGatheredItemsToTheCaller) {
  int posts = 0;
  Batcher<std::string> batcher([&posts](std::vector<std::string>, std::uint64_t) { ++posts; });
  batcher.add("a", item_cost(1));
  batcher.add("b", item_cost(1));
  EXPECT_EQ(batcher.size(), 2u);
  EXPECT_EQ(batcher.take(), (std::vector<std::string>{"a", "b"}));
  batcher.flush();
  EXPECT_EQ(posts, 0);
}

}  // namespace
