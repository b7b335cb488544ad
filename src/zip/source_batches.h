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

#include "common/batcher.h"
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
  void add(SourceMaker maker) { gathered_.add(std::move(maker), task_cost(0)); }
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
