// The plan of one archive item: what the one-at-a-time walk would do with
// it, as steps in walk order, listed by the workers that look into the item
// and taken by the main thread in that order (item_commit.h).
//
// A step is a console line, a copy of a member made ahead into the staging
// folder, a check that must pass before the walk goes on (the data of a
// nested container read where it lies), or the rest of the plan, listed on a
// worker once the nested container is open. Copies, checks and the rest are
// futures that workers fulfil in any order, each with its failure if it has
// one; a plan ends with the failure that stopped the looking, if any. Only
// the main thread acts on a plan (names, console, registry), so nothing it
// does depends on the workers' timing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "intake/memory_budget.h"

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

// Where a copy is made ahead, shared by the worker that makes it and the
// walk that takes it: at `staged`, or, for a small copy, in memory instead
// of the staging folder: its bytes, and the memory they hold of the budget
// for such copies, both given back once they are written under the copy's
// name (copy_writes.h). No lease means the copy was made at `staged`: staged_copy()
// of the plan's stem and the copy's number, so that a mod of many members
// listed ahead holds no path per member.
struct HeldCopy {
  std::size_t staged_number = 0;
  std::string bytes;
  std::optional<MemoryBudget::Lease> memory;

  // The bytes and their lease, moved out together. The record itself may
  // stay with the worker that made it (a 7z archive's task keeps every one
  // until the whole archive is decoded), so it keeps neither.
  HeldCopy take() { return {staged_number, std::exchange(bytes, {}), std::exchange(memory, std::nullopt)}; }
};

enum class StepKind { line, player_vars_copy, additional_copy, check, rest };

struct ItemStep;
class CopyWindow;  // member_extraction.h

struct ItemPlan {
  // In pieces, not one array: the walk lets go of each step as it takes it,
  // so a mod of many members gives the listing's memory back as it goes,
  // and listing it never holds an old and a grown array at once.
  std::deque<ItemStep> steps;
  std::shared_ptr<CopyWindow> window;  // the copies posted as the walk takes steps, if any
  std::exception_ptr failure;         // what stopped the looking, after the steps
  std::filesystem::path staged_stem;  // where its copies are staged: see staged_copy()
};

// The staging file of copy `number` of the item whose staging stem is
// `stem`: the stem and "-N".
std::filesystem::path staged_copy(const std::filesystem::path& stem, std::size_t number);

struct ItemStep {
  StepKind kind = StepKind::line;
  std::string text;                              // the line; for a copy, the member path
  std::future<void> done;                        // for a copy or a check
  std::future<ItemPlan> rest;                    // for the rest
  std::shared_ptr<const StepProgress> progress;  // for all but a line
  std::shared_ptr<HeldCopy> held;                // for a copy: where it is made, filled before `done` is
};

// A worker's end of a step: the promise it fulfils once the step is done,
// and the progress it shows meanwhile.
template <typename Result>
struct StepPromise {
  std::shared_ptr<std::promise<Result>> done = std::make_shared<std::promise<Result>>();
  std::shared_ptr<StepProgress> progress = std::make_shared<StepProgress>();
  std::shared_ptr<HeldCopy> held;  // for a copy step
};

void add_line(ItemPlan& plan, std::string line);

// Appends a check of the member path `text`, or a copy of it staged as
// copy number `staged_number`, done on a worker, and returns the worker's
// end of it. A copy's worker may instead leave its bytes in the step's
// HeldCopy.
StepPromise<void> add_worker_step(ItemPlan& plan, StepKind kind, std::string text, std::size_t staged_number = 0);

// Appends the rest of the plan, listed on a worker, and returns the worker's
// end of it. Nothing follows it in `plan`.
StepPromise<ItemPlan> add_rest(ItemPlan& plan);

// Thrown inside a worker's task, and left in its step, when nobody will take
// the step: its item is closed (the walk is past it or stopping), or an
// earlier step of the same task failed, which ends the item there. Not a
// std::exception, so nothing mistakes it for a failure of the mod.
struct StepSkipped {};
