#include "intake/item_commit.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/byte_progress.h"
#include "common/console.h"
#include "common/failure_report.h"
#include "common/platform.h"
#include "common/platform_files.h"
#include "common/text.h"
#include "intake/item_planning.h"
#include "intake/member_extraction.h"
#include "intake/mod_collection.h"
#include "intake/step_effects.h"
#include "intake/working_copy_file.h"
#include "intake/working_copy_names.h"

namespace fs = std::filesystem;

namespace {

template <typename Result>
bool is_ready(const std::future<Result>& result) {
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Steps taken between two returns of the heap's free memory to the system,
// so that a mod of many members gives back what its steps held as it goes.
constexpr std::size_t STEPS_PER_MEMORY_RELEASE = 4096;

// One archive item's commit: its steps taken in order, their effects queued
// in the same order (step_effects.h).
class ItemCommit {
 public:
  ItemCommit(const WalkItem& item, WalkContext& walk)
      : item_(item), walk_(walk), effects_(walk.pool, item.number) {}

  // Takes the steps of `plan` and runs their effects. The first failure, of
  // a step or of an effect, ends the item after the effects before it.
  void run(ItemPlan plan) {
    try {
      take_steps(std::move(plan));
    } catch (...) {
      effects_.fail(std::current_exception());
    }
    try {
      effects_.run_all();
    } catch (...) {
      take_back_made_ahead();
      throw;
    }
  }

 private:
  void take_steps(ItemPlan plan);
  void take_step(ItemStep& step, const fs::path& stem);
  template <typename Result>
  void wait_for(const ItemStep& step, const std::future<Result>& result);
  CopyAhead& made_ahead(ItemStep& step, const fs::path& stem, const fs::path& copy);
  void take_player_vars_copy(ItemStep& step, const fs::path& stem);
  void take_additional_copy(ItemStep& step, const fs::path& stem);
  void register_copy(const std::string& member, const fs::path& copy, std::uint64_t size);
  void named(const fs::path& copy);
  void take_back_made_ahead() noexcept;

  // An additional copy named while writes were still to be done: it is made
  // ahead of them, should one of them fail.
  struct NamedAhead {
    std::uint64_t writes_before;  // queued when it was named
    fs::path copy;
  };

  const WalkItem& item_;
  WalkContext& walk_;
  StepEffects effects_;
  std::deque<NamedAhead> named_ahead_;  // oldest first; none the writes done have cleared
};

// A copy taken leaves room in the plan's copy window for the next ones; a
// plan's failure comes after its steps.
void ItemCommit::take_steps(ItemPlan plan) {
  for (std::size_t taken = 1; !effects_.failed(); ++taken) {
    list_ahead(plan);
    if (plan.steps.empty()) break;
    ItemStep& step = plan.steps.front();
    const std::optional<std::size_t> copy_number =
        step.copy ? std::optional<std::size_t>(step.copy->staged_number) : std::nullopt;
    take_step(step, plan.staged_stem);
    plan.steps.pop_front();
    if (copy_number && plan.window) plan.window->taken(*copy_number);
    if (taken % STEPS_PER_MEMORY_RELEASE == 0) platform::release_free_memory();
  }
  if (plan.failure) std::rethrow_exception(plan.failure);
}

void ItemCommit::take_step(ItemStep& step, const fs::path& stem) {
  switch (step.kind) {
    case StepKind::line:
      return effects_.then([line = std::move(step.text)] { print_line(line); });
    case StepKind::nested_read_through:
      wait_for(step, step.done);
      return step.done.get();
    case StepKind::nested_plan:
      wait_for(step, step.nested_plan);
      return take_steps(std::move(*step.nested_plan.get()));
    case StepKind::player_vars_copy:
      return take_player_vars_copy(step, stem);
    case StepKind::additional_copy:
      return take_additional_copy(step, stem);
  }
}

// While the walk waits it runs the item's queued work, hands the copies
// gathered to the workers and runs the effects done; the status line shows
// the step's progress when its work is big enough for one.
template <typename Result>
void ItemCommit::wait_for(const ItemStep& step, const std::future<Result>& result) {
  const auto done = [&result] { return is_ready(result); };
  if (!done()) effects_.run_ready();
  BigWorkProgress shown;
  const StepProgress& progress = *step.progress;
  wait_checking_interrupt([&](std::chrono::milliseconds most) {
    if (walk_.pool.help_for(item_.number, most, done)) return true;
    effects_.run_ready();
    shown.update(progress.done.load(), progress.total.load(), progress.start());
    return false;
  });
}

// The copy's name comes before its member counts: a name the system
// refuses fails the item first. A member's failure leaves the copy as the
// one-at-a-time walk would: created under its name, empty.
CopyAhead& ItemCommit::made_ahead(ItemStep& step, const fs::path& stem, const fs::path& copy) {
  wait_for(step, step.done);
  try {
    step.done.get();
  } catch (...) {
    write_working_copy(copy, [](const ChunkSink&) {});
    rethrow_as_made_at(std::current_exception(), staged_copy(stem, step.copy->staged_number), copy);
  }
  return *step.copy;
}

// A source's player-variables copies share one name, the later one's bytes
// winning, so the walk writes them itself: no write of that name is ever
// under way on a worker when the name is created again. Since such a copy
// cannot be taken back, it waits until the writes before it are done.
void ItemCommit::take_player_vars_copy(ItemStep& step, const fs::path& stem) {
  effects_.settle_writes();
  if (effects_.failed()) return;
  const fs::path copy = player_vars_copy_path(walk_.names, item_.name);
  CopyAhead& made = made_ahead(step, stem, copy);
  if (std::optional<InMemoryCopy> in_memory = made.take_in_memory()) {
    write_working_copy(copy, [&in_memory](const ChunkSink& sink) { sink(in_memory->bytes); });
  } else {
    place_working_copy(staged_copy(stem, made.staged_number), copy);
  }
  effects_.then([line = "  -> Found and extracted '" + step.text + "'"] { print_line(line); });
}

// The copy's size is read once the walk has its copy: the walk may reach a
// step before any worker has begun it.
void ItemCommit::take_additional_copy(ItemStep& step, const fs::path& stem) {
  const fs::path copy = additional_copy_path(walk_.names, item_.name, step.text);
  named(copy);
  CopyAhead& made = made_ahead(step, stem, copy);
  auto registered = [this, member = std::move(step.text), progress = step.progress, copy] {
    register_copy(member, copy, progress->total.load());
  };
  if (std::optional<InMemoryCopy> in_memory = made.take_in_memory()) {
    return effects_.write_then(copy, std::move(*in_memory), std::move(registered));
  }
  place_working_copy(staged_copy(stem, made.staged_number), copy);
  effects_.then(std::move(registered));
}

// Only the names given while writes were pending are kept, so that a mod of
// many members holds a name for its writes in flight, not for each member.
void ItemCommit::named(const fs::path& copy) {
  while (!named_ahead_.empty() && named_ahead_.front().writes_before <= effects_.writes_done()) {
    named_ahead_.pop_front();
  }
  if (effects_.writes_queued() > effects_.writes_done()) named_ahead_.push_back({effects_.writes_queued(), copy});
}

// A walk one copy at a time would have ended the item at the failed write:
// the copies named after it was queued are removed and their names given
// back, before the walk goes on.
void ItemCommit::take_back_made_ahead() noexcept {
  const std::optional<std::uint64_t> failed = effects_.failed_write();
  if (!failed) return;
  for (const NamedAhead& named : named_ahead_) {
    if (named.writes_before < *failed) continue;
    try {
      std::error_code ignored;
      platform::remove(named.copy, ignored);
      release_copy_name(walk_.names, named.copy);
    } catch (...) {
      // left to the clean-up
    }
  }
}

void ItemCommit::register_copy(const std::string& member, const fs::path& copy, std::uint64_t size) {
  if (walk_.placed) walk_.placed(copy, size);
  const std::string line = "  -> Found additional file: '" + member + "'";
  other_files_map.add(member, item_.name, copy.filename());
  print_line(line);
}

void commit_script(const WalkItem& item, WorkingCopyNames& names) {
  if (!contains_ignoring_case(item.name, "player_variables")) return;
  require_regular_file(item.path);
  copy_file_to_working_copy(item.path, player_vars_copy_path(names, item.name));
}

void commit_kind(const WalkItem& item, std::optional<ItemPlan> plan, WalkContext& walk) {
  switch (item.kind) {
    case ItemKind::zip_archive:
    case ItemKind::seven_zip_archive:
      return ItemCommit(item, walk).run(std::move(plan).value());
    case ItemKind::script:
      return commit_script(item, walk.names);
    case ItemKind::unsupported:
      print_line("  -> File skipped. Only .zip, .7z, .pak, and .scr files are supported.");
      return;
  }
}

}  // namespace

// A disk that fails the working folder is no fault of the item: it ends the
// run.
void commit_item(const WalkItem& item, std::optional<ItemPlan> plan, WalkContext& walk) {
  try {
    commit_kind(item, std::move(plan), walk);
  } catch (const StorageFailure&) {
    throw;
  } catch (const std::exception& e) {
    print_line("  -> ERROR processing '" + item.name + "': " + describe_failure(e) + ".");
  }
}
