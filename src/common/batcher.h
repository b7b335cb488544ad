// Small work gathered until it is worth a thread: items of known cost
// (item_cost()) go into one batch until their costs add up to THREAD_WORTH,
// so that many tiny items cost one post and one wake-up per batch.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/worker_pool.h"

template <typename Item>
class Batcher {
 public:
  // Hands a batch on, in the order its items came, with their summed cost.
  using Post = std::function<void(std::vector<Item> batch, std::uint64_t cost)>;

  explicit Batcher(Post post) : post_(std::move(post)) {}

  // Adds `item`, which costs `cost`. The batch gathered so far goes first
  // when `item` would take it beyond a thread's worth, and the batch with
  // `item` goes once it is worth a thread. Should the gathering fail,
  // `item` is left as it was; a batch that `post` fails is its to settle.
  void add(Item&& item, std::uint64_t cost) {
    if (cost_ + cost > THREAD_WORTH) flush();
    items_.push_back(std::move(item));
    cost_ += cost;
    if (cost_ >= THREAD_WORTH) flush();
  }

  // Hands on what is gathered, if anything.
  void flush() {
    if (items_.empty()) return;
    std::vector<Item> batch = std::exchange(items_, {});
    post_(std::move(batch), std::exchange(cost_, 0));
  }

  // The items gathered, handed on to nobody: what a caller that fails
  // settles itself.
  std::vector<Item> take() {
    cost_ = 0;
    return std::exchange(items_, {});
  }

  std::size_t size() const { return items_.size(); }

 private:
  Post post_;
  std::vector<Item> items_;
  std::uint64_t cost_ = 0;
};
