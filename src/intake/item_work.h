// The work on one archive item, shared between the workers that do it and
// the main thread that commits it.
//
// Workers look into the item and list what the one-at-a-time walk would do
// with it as steps, in walk order: a console line, a copy of a member made
// ahead into the staging folder, or a check that must pass before the walk
// goes on (the data of a nested container read where it lies). Copies and
// checks are finished by workers in any order, each with its failure if it
// has one. The list grows while the item is looked into and then ends, with
// the failure that stopped the looking, if any. The main thread takes the
// steps in order as they come and is the only one to act on them (names,
// console, registry), so nothing it does depends on the workers' timing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

// Bytes done of the bytes due, for a status line while the main thread
// waits; updated by the worker doing the work.
struct StepProgress {
  using Clock = std::chrono::steady_clock;

  // The work of `bytes` starts now (again, for work done in turns).
  void begin(std::uint64_t bytes) {
    done = 0;
    started = Clock::now().time_since_epoch().count();
    total = bytes;
  }
  // The work is over; nothing more to show.
  void end() { total = 0; }
  Clock::time_point start() const { return Clock::time_point(Clock::duration(started.load())); }

  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};  // 0 while no work is under way
  std::atomic<Clock::rep> started{0};
};

enum class StepKind { line, player_vars_copy, additional_copy, check };

struct ItemStep {
  StepKind kind = StepKind::line;
  std::string text;              // the line; for a copy, the member path
  std::filesystem::path staged;  // for a copy, where a worker makes it
  StepProgress progress;         // for a copy or a check
};

// Thrown inside a worker's task whose result nobody will take: the item was
// closed, or an earlier step of it failed. Not a std::exception, so nothing
// mistakes it for a failure of the mod.
struct StepSkipped {};

class ItemWork {
 public:
  ItemWork() = default;
  ItemWork(const ItemWork&) = delete;
  ItemWork& operator=(const ItemWork&) = delete;

  // Worker side.

  // Appends a step and returns its index. The step stays where it is while
  // the work lives (its progress may be updated without a lock).
  std::size_t add(StepKind kind, std::string text, std::filesystem::path staged = {});
  ItemStep& step(std::size_t index);
  // Finishes copy or check `index`, with `failure` if it failed.
  void finish_step(std::size_t index, std::exception_ptr failure = nullptr);
  // Ends the list, with the failure that stopped the looking, if any.
  void end(std::exception_ptr failure = nullptr);
  // Whether step `index` need not be done: the item is closed, or a step
  // before it has failed, which ends the item there.
  bool skips(std::size_t index) const;
  // Throws StepSkipped when skips(index).
  void throw_if_skipped(std::size_t index) const;
  // Throws StepSkipped once the item is closed.
  void throw_if_closed() const;
  // Progress of work that comes before the next step can be listed (a
  // nested container unpacked into a file).
  StepProgress listing_progress;

  // Main thread.

  // Waits up to `most` for step `index` to be listed or the list to end;
  // true when one of them has happened.
  bool wait_listed(std::size_t index, std::chrono::milliseconds most);
  // Step `index` once listed; nullptr when the list ended before it.
  const ItemStep* listed(std::size_t index);
  // Waits up to `most` for listed copy or check `index` to be finished;
  // true when it is.
  bool wait_finished(std::size_t index, std::chrono::milliseconds most);
  // The failure of finished step `index`; nullptr when it succeeded.
  std::exception_ptr failure_of(std::size_t index);
  // The failure that ended the list; nullptr when there was none.
  std::exception_ptr end_failure();
  // Nothing more is taken from this item: steps not yet done are skipped,
  // and those running stop at their next piece.
  void close() { closed_.store(true); }

 private:
  struct Slot {
    ItemStep step;
    bool finished = false;
    std::exception_ptr failure;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;  // a deque: slots never move as it grows
  bool ended_ = false;
  std::exception_ptr end_failure_;
  std::atomic<bool> closed_{false};
  std::atomic<std::size_t> first_failed_{SIZE_MAX};
};
