// The writing of the working copies held in memory, on the workers, while
// the walk goes on to the next steps.
//
// The walk still creates each copy under its name itself, in walk order, so
// a name the system refuses fails the item where it always has, and the
// working folder gets its names in the order one thread gives them. Only
// the bytes and the close go to a worker: in a folder of many copies the
// system lets one thread at a time create a file there, but writes to
// different files run side by side, so the walk's thread is left with the
// creations alone.
//
// What the walk does once a copy is written (its line, its registry entry,
// its offer to compression ahead) comes with the copy, and is run on the
// walk's thread, in order, once that copy and every one before it are
// written. A disk that fails a write thus ends the run after the same lines
// as when the walk wrote each copy itself. The copies created after the
// failed one are left closed, empty or written, for the run's clean-up,
// which removes the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/platform.h"
#include "common/worker_pool.h"
#include "intake/item_plan.h"

// Where copies held in memory are written: on `pool`'s workers, as tasks of
// `priority`; with no pool, on the walk's thread, each as it comes.
struct CopyWriters {
  WorkerPool* pool = nullptr;
  std::size_t priority = 0;
};

// Told the copy's path once it is written.
using CopyWritten = std::function<void(const std::filesystem::path& copy)>;

class CopyWrites {
 public:
  explicit CopyWrites(CopyWriters writers);
  // Drops the writes not started yet and waits for those under way. A copy
  // not written is left empty, and closed once the last task holding it is
  // gone: before the pool's threads are joined, so before the clean-up.
  ~CopyWrites() = default;
  CopyWrites(const CopyWrites&) = delete;
  CopyWrites& operator=(const CopyWrites&) = delete;

  // Queues the write of `held`'s bytes into `out`, a copy just created, and
  // then `written`, to run on this thread once the copy and those queued
  // before it are written. The bytes and their lease go together, once the
  // copy is written. Runs the `written` of the writes done by now, in order
  // (see run_written()).
  void add(platform::OutputFile out, HeldCopy held, CopyWritten written);
  // Hands the writes queued so far to the workers, so that they are under
  // way while this thread waits for something else.
  void start();
  // Runs, in order, the `written` of every write done, up to the first that
  // is not. Throws the failure of a write (StorageFailure, Interrupted)
  // after the `written` of those before it; from then on, no `written` runs.
  void run_written();
  // Waits for every write queued, running each `written` in order; throws
  // as run_written().
  void finish();

 private:
  // The worker's part is the file and the bytes; `written` stays the walk's.
  struct Write {
    platform::OutputFile out;
    HeldCopy held;
    CopyWritten written;
  };
  using Batch = std::vector<Write>;
  // How a batch of writes ended: the writes done, in order, then the
  // failure that stopped it, if any. It hands the batch back for their
  // `written`; what the copies held goes with it.
  struct Outcome {
    std::shared_ptr<Batch> batch;
    std::size_t written = 0;
    std::exception_ptr failure;
  };

  static Outcome write_all(std::shared_ptr<Batch> batch);
  void settle(const Outcome& outcome);

  const CopyWriters writers_;
  Batch forming_;  // queued, not handed over yet
  std::uint64_t forming_bytes_ = 0;
  bool stopped_ = false;  // a write failed or a `written` threw
  std::optional<OrderedTasks<Outcome>> batches_;  // handed over, oldest first
};
