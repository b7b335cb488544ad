// Members' sources made on the workers ahead of the writer, a batch of
// consecutive members per task (Writer::add_sources()), so that tiny members
// do not keep the writer's thread busy with their system calls. A batch also
// makes the only block of each small member, while those blocks hold a
// thread's worth at most, and closes its file; a member whose file stays
// open is the last of its batch. A source that cannot be made is its
// member's result, and a block that cannot be made is left to the writer, so
// a failure comes out where it would without the batches.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "common/batcher.h"
#include "common/worker_pool.h"
#include "zip/deflate_blocks.h"
#include "zip/member_source.h"

namespace zip {

using SourceMaker = std::function<MemberSource()>;

// What a batch made of one member.
struct MadeSource {
  std::optional<MemberSource> source;   // made; or
  std::exception_ptr failure;           // why it could not be; or
  SourceMaker unmade;                   // how the writer's thread makes it
  std::optional<DeflatedBlock> block;   // its only block, when made here
};

class SourceBatches {
 public:
  // Makes batches on `pool` with `encoders`, as many in flight as keep its
  // workers busy.
  SourceBatches(WorkerPool& pool, BlockEncoders& encoders);

  // Whether no batch is posted and not taken.
  bool empty() const { return batches_.empty(); }
  // Whether as many batches are in flight as keep the workers busy, so
  // add() must wait for a take().
  bool full() const { return batches_.full(); }

  // Adds the member that `maker` makes to the batch gathered, which is
  // posted once it is worth a thread (a source costs a file's few system
  // calls). Throws std::logic_error when full().
  void add(SourceMaker maker) { gathered_.add(std::move(maker), item_cost(0)); }
  // Posts the batch gathered, if any. Throws std::logic_error when full().
  void flush() { gathered_.flush(); }

  // The oldest batch's results, one per maker in its order, waiting for
  // them; throws Interrupted once Ctrl+C has come (OrderedTasks::take()).
  std::vector<MadeSource> take() { return batches_.take(); }

 private:
  void post(std::vector<SourceMaker> makers, std::uint64_t cost);

  BlockEncoders& encoders_;
  OrderedTasks<std::vector<MadeSource>> batches_;
  Batcher<SourceMaker> gathered_;
};

}  // namespace zip
