// Members' sources made on the workers ahead of the writer, a batch of
// consecutive members per task (ZipWriter::add_sources()). Making a source
// costs a few system calls (status, time stamp, open), and a member of a few
// hundred bytes costs the writer little more than that: made one by one on
// the writer's thread, with a task and a woken worker for each member's one
// piece, they would keep the writer's thread busy while the workers idle.
// So a batch makes its members' sources, in order, and with them the only
// piece of each small member, as long as the pieces made hold a thread's
// worth of bytes at most; a small member's file is closed once its piece is
// made. A member whose file stays open (a big one, or one beyond that room)
// is the last a batch makes: the ones after it are left to the writer's
// thread, as if added one by one, so that the files held open stay few
// however many members are made ahead.
//
// A source that cannot be made is that member's result; the batch goes on
// with the next ones, whose results the writer drops. A piece that cannot
// be made is left to the writer, which reads the member again in its turn
// and reports what fails then, so a failure comes out where it did when
// every piece was made by the writer's block tasks.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "common/worker_pool.h"
#include "zip/deflate_blocks.h"
#include "zip/member_source.h"

using SourceMaker = std::function<MemberSource()>;

// What a batch made of one member.
struct MadeSource {
  std::optional<MemberSource> source;   // made; or
  std::exception_ptr failure;           // why it could not be; or
  SourceMaker unmade;                   // how the writer's thread makes it
  std::optional<DeflatedBlock> piece;   // its only piece, when made here
};

class SourceBatches {
 public:
  // Makes batches on `pool` with `encoders`, at most `limit` of them
  // submitted and not taken.
  SourceBatches(WorkerPool& pool, BlockEncoders& encoders, std::size_t limit);

  bool empty() const { return batches_.empty(); }
  bool full() const { return batches_.full(); }

  // Queues the making of `makers`' sources, in their order, as one task.
  // Throws std::logic_error when full().
  void submit(std::vector<SourceMaker> makers);

  // The oldest batch's results, one per maker in its order, waiting for
  // them; throws Interrupted once Ctrl+C has come (OrderedTasks::take()).
  std::vector<MadeSource> take() { return batches_.take(); }

 private:
  BlockEncoders& encoders_;
  OrderedTasks<std::vector<MadeSource>> batches_;
};
