// What an item's steps do to the console, the registry and compression
// ahead, run on the walk's thread in step order, each once the copies
// written before it are.
//
// The walk names a copy made in memory, in walk order, and the workers
// create and write it, a batch at a time, while the walk goes on; every
// other effect waits in the same queue behind the writes before it. So a
// disk that fails a write, or a name the system refuses, ends the run or
// the item after the same lines as when the walk made each copy itself; the
// copies made ahead of such a failure are the walk's to take back
// (failed_write()).
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/batcher.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "intake/item_plan.h"

class StepEffects {
 public:
  // Writes go to `pool` as tasks of `priority`.
  StepEffects(WorkerPool& pool, Priority priority);
  // Drops the writes not begun and waits for those under way; a copy not
  // begun is not made.
  ~StepEffects() = default;
  StepEffects(const StepEffects&) = delete;
  StepEffects& operator=(const StepEffects&) = delete;

  // Queues `effect`, to run once every write queued before it is done.
  void then(std::function<void()> effect);
  // Queues the making of the working copy at `path` from `copy`, and then
  // `effect`.
  void write_then(std::filesystem::path path, InMemoryCopy copy, std::function<void()> effect);
  // Queues `failure`, thrown in its turn; nothing queued after it runs.
  // Allocates nothing, so that it also takes a failed allocation.
  void fail(std::exception_ptr failure) noexcept;
  // Whether a failure has come (a write's, an effect's or a queued one),
  // so that later steps need not be taken.
  bool failed() const { return failure_ || queued_failure_ || write_failure_; }

  // Hands the writes gathered to the workers and runs the effects whose
  // writes are done: one round of the walk's wait for something else.
  void run_ready();
  // Runs every effect, waiting for the writes. Throws the first failure,
  // after the effects before it; Interrupted once Ctrl+C has come.
  void run_all();
  // Waits for every write queued and runs the effects they allow, so that
  // what the walk does next comes after any failure among them.
  void settle_writes();

  // Writes queued so far, and of them done without a failure.
  std::uint64_t writes_queued() const { return writes_queued_; }
  std::uint64_t writes_done() const { return writes_done_; }
  // The number (from 1) of the write whose failure ended the queue, once
  // every write has ended (run_all): the copies named after it was queued
  // were made ahead of the failure.
  std::optional<std::uint64_t> failed_write() const;

 private:
  struct Write {
    std::filesystem::path path;
    InMemoryCopy copy;
  };
  // How a batch of writes ended: the writes done, then the failure that
  // stopped it, if any.
  struct Outcome {
    std::uint64_t written = 0;
    std::exception_ptr failure;
  };
  struct Effect {
    std::uint64_t writes;  // the writes that must be done before it
    std::function<void()> run;
  };

  static Outcome write_all(std::vector<Write>& batch);
  void post(std::vector<Write> batch, std::uint64_t cost);
  void run_done();
  void settle(const Outcome& outcome);
  bool stopped_at_write();
  void run_effects();

  const Priority priority_;
  OrderedTasks<Outcome> batches_;  // handed to the workers, oldest first
  Batcher<Write> gathered_;
  std::deque<Effect> effects_;
  std::uint64_t effects_run_ = 0;
  std::uint64_t writes_queued_ = 0;
  std::uint64_t writes_done_ = 0;
  std::exception_ptr write_failure_;   // of write number writes_done_ + 1
  std::exception_ptr queued_failure_;  // thrown once queued_failure_at_ effects have run
  std::uint64_t queued_failure_at_ = 0;
  std::exception_ptr failure_;  // the first thrown; nothing runs after it
};
