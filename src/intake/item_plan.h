// The plan of one archive item: what the one-at-a-time walk would do with
// it, as steps in walk order, listed by the workers that look into the item
// and taken by the walk's thread in that order (item_commit.h).
//
// A step is a console line, a copy of a member made ahead, the read-through
// of a nested container's data, or the nested container's own plan. Workers
// fulfil the steps in any order, each with its failure if it has one, and a
// plan ends with the failure that stopped the looking, if any.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "intake/memory_budget.h"

// Bytes done of the bytes due, for a status line while the walk waits;
// updated by the worker doing the work.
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

// A copy's bytes made in memory, and the memory they hold of the budget for
// such copies: both go back once the copy is written under its name.
struct InMemoryCopy {
  std::string bytes;
  MemoryBudget::Lease lease;
};

// Where a worker made a copy ahead: in memory, or as staging file number
// `staged_number` (staged_copy()), so that a plan holds no path per member.
struct CopyAhead {
  std::size_t staged_number = 0;
  std::optional<InMemoryCopy> in_memory;

  // The copy in memory, moved out: the record itself may stay with its
  // worker (a 7z archive's task keeps every one until the archive is done).
  std::optional<InMemoryCopy> take_in_memory() {
    std::optional<InMemoryCopy> taken(std::move(in_memory));
    in_memory.reset();
    return taken;
  }
};

enum class StepKind { line, player_vars_copy, additional_copy, nested_read_through, nested_plan };

struct ItemStep;
class CopyWindow;  // member_extraction.h

struct ItemPlan {
  // A deque, not one array: the walk lets go of each step as it takes it,
  // and listing never holds an old and a grown array at once.
  std::deque<ItemStep> steps;
  std::shared_ptr<CopyWindow> window;  // the copies posted as the walk takes steps, if any
  std::exception_ptr failure;          // what stopped the looking, after the steps
  // Lists the steps after those in `steps` (item_planning.h: list_ahead());
  // empty once every step is listed or the looking has stopped.
  std::function<void(ItemPlan&)> more;
  std::filesystem::path staged_stem;   // where its copies are staged: see staged_copy()
};

// The staging file of copy `number` of the item whose staging stem is
// `stem`: the stem and "-N".
std::filesystem::path staged_copy(const std::filesystem::path& stem, std::size_t number);

struct ItemStep {
  StepKind kind = StepKind::line;
  std::string text;                              // the line; for the others, the member path
  std::future<void> done;                        // for a copy or a read-through
  std::future<std::unique_ptr<ItemPlan>> nested_plan;  // for the nested container's plan
  std::shared_ptr<const StepProgress> progress;  // for all but a line
  std::shared_ptr<CopyAhead> copy;               // for a copy: filled before `done` is
};

// A worker's end of a step: the promise it fulfils once the step is done,
// and the progress it shows meanwhile. A result is held by a pointer, as its
// move must not throw (OrderedTasks).
template <typename Result>
struct StepPromise {
  static_assert(std::is_void_v<Result> || std::is_nothrow_move_constructible_v<Result>);
  std::shared_ptr<std::promise<Result>> done = std::make_shared<std::promise<Result>>();
  std::shared_ptr<StepProgress> progress = std::make_shared<StepProgress>();
  std::shared_ptr<CopyAhead> copy;  // for a copy step
};

void add_line(ItemPlan& plan, std::string line);

// Appends a read-through or a copy of the member path `text`, the copy
// staged as number `staged_number`, and returns the worker's end of it.
StepPromise<void> add_worker_step(ItemPlan& plan, StepKind kind, std::string text, std::size_t staged_number = 0);

// Appends the nested container's plan and returns the worker's end of it.
// Nothing follows it in `plan`.
StepPromise<std::unique_ptr<ItemPlan>> add_nested_plan(ItemPlan& plan);

// Thrown inside a worker's task, and left in its step, when nobody will take
// the step: its item is closed, or an earlier step of the same task failed.
// Not a std::exception, so nothing mistakes it for a failure of the mod.
struct StepSkipped {};
