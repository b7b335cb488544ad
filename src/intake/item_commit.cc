#include "intake/item_commit.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "common/byte_progress.h"
#include "common/console.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/worker_pool.h"
#include "intake/member_extraction.h"
#include "intake/mod_collection.h"
#include "intake/working_copy_file.h"

namespace {

// What the walk's steps of one item go to.
struct CommitTarget {
  WorkingCopyNames& names;
  const CopyPlaced& placed;
  const StepWait& wait;
  CopyWriters writers;
};

// Waits until `ready` says so, checking for Ctrl+C; meanwhile the status
// line shows `progress` when its work is big enough for one.
void wait_showing(const StepProgress& progress, const std::function<bool(std::chrono::milliseconds)>& ready) {
  BigWorkProgress shown;
  wait_checking_interrupt([&](std::chrono::milliseconds most) {
    if (ready(most)) return true;
    const std::uint64_t total = progress.total.load();
    shown.update(progress.done.load(), total, progress.start());
    return false;
  });
}

template <typename Result>
void wait_done(const ItemStep& step, const std::future<Result>& result, const StepWait& wait) {
  if (!wait) {
    return wait_showing(*step.progress, [&](std::chrono::milliseconds most) {
      return result.wait_for(most) == std::future_status::ready;
    });
  }
  const auto ready = [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  wait_showing(*step.progress, [&](std::chrono::milliseconds most) { return wait(most, ready); });
}

// The copy made ahead for `step` of a plan whose staging stem is `stem`,
// under the name `copy`, then `taken`. A copy made ahead in memory is
// created here and written by `writes`, which runs `taken` once it is; its
// memory goes back to the budget once it is on disk. A copy staged on disk
// is moved into place once the writes queued before it are done. Its
// member's failure leaves the copy as the one-at-a-time walk would:
// created, empty.
void take_copy(ItemStep& step, const std::filesystem::path& stem, const std::filesystem::path& copy,
               const StepWait& wait, CopyWrites& writes, CopyWritten taken) {
  if (step.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) writes.start();
  wait_done(step, step.done, wait);
  try {
    step.done.get();
  } catch (...) {
    writes.finish();
    write_working_copy(copy, [](const ChunkSink&) {});
    rethrow_as_made_at(std::current_exception(), staged_copy(stem, step.held->staged_number), copy);
  }
  const std::shared_ptr<HeldCopy> held = std::move(step.held);
  if (held->memory) return writes.add(create_working_copy(copy), held->take(), std::move(taken));
  writes.finish();
  place_working_copy(staged_copy(stem, held->staged_number), copy);
  taken(copy);
}

void commit_plan(ItemPlan plan, const std::string& source_name, const CommitTarget& target);

// The copy's name comes first: a name the system refuses fails the item
// before its member counts. What a step shows or leaves comes after what
// the copies before it are to show (CopyWrites).
void commit_step(ItemStep& step, const std::filesystem::path& stem, const std::string& source_name,
                 const CommitTarget& target, CopyWrites& writes) {
  switch (step.kind) {
    case StepKind::line:
      writes.finish();
      print_line(step.text);
      return;
    case StepKind::check:
      writes.start();
      wait_done(step, step.done, target.wait);
      writes.finish();
      step.done.get();
      return;
    case StepKind::rest:
      writes.start();
      wait_done(step, step.rest, target.wait);
      writes.finish();
      return commit_plan(step.rest.get(), source_name, target);
    case StepKind::player_vars_copy: {
      // A source's player-variables copies share one name, the later one's
      // bytes winning: an earlier one's write is done before the name is
      // created again.
      writes.finish();
      const std::filesystem::path copy = player_vars_copy_path(target.names, source_name);
      auto taken = [line = "  -> Found and extracted '" + step.text + "'"](const std::filesystem::path&) {
        print_line(line);
      };
      return take_copy(step, stem, copy, target.wait, writes, std::move(taken));
    }
    case StepKind::additional_copy: {
      const std::filesystem::path copy = additional_copy_path(target.names, source_name, step.text);
      // The step is gone by the time this runs: it keeps what it needs. The
      // copy's size is read then, once its worker has made it: the walk may
      // reach a step before any worker has begun it.
      auto taken = [member = std::move(step.text), progress = step.progress, &source_name,
                    &target](const std::filesystem::path& copy) {
        if (target.placed) target.placed(copy, progress->total.load());
        other_files_map[member].push_back(FileSource{source_name, copy.filename()});
        print_line("  -> Found additional file: '" + member + "'");
      };
      return take_copy(step, stem, copy, target.wait, writes, std::move(taken));
    }
  }
}

// Steps taken between two returns of the heap's free memory to the system.
constexpr std::size_t STEPS_PER_MEMORY_RELEASE = 4096;

// The steps in order; the first that fails ends the item, and so does the
// failure that ended the plan. A copy taken makes room in the plan's copy
// window for the next ones. A step goes from the plan once it is taken, and
// now and then the memory of those gone goes back to the system, so that a
// mod of many members gives it back as the walk goes.
void commit_plan(ItemPlan plan, const std::string& source_name, const CommitTarget& target) {
  CopyWrites writes(target.writers);
  try {
    std::size_t taken = 0;
    while (!plan.steps.empty()) {
      std::size_t number = 0;  // of the step's copy, once the step is gone
      const bool copy = plan.steps.front().held != nullptr;
      if (copy) number = plan.steps.front().held->staged_number;
      commit_step(plan.steps.front(), plan.staged_stem, source_name, target, writes);
      plan.steps.pop_front();
      if (copy && plan.window) plan.window->taken(number);
      if (++taken % STEPS_PER_MEMORY_RELEASE == 0) platform::release_free_memory();
    }
  } catch (...) {
    writes.finish();  // a failed write before the failure comes first
    throw;
  }
  writes.finish();
  if (plan.failure) std::rethrow_exception(plan.failure);
}

void process_script_item(const std::filesystem::path& item_path, const std::string& item_name,
                         WorkingCopyNames& names) {
  if (!contains_ignoring_case(item_name, "player_variables")) return;
  require_regular_file(item_path);
  copy_file_to_working_copy(item_path, player_vars_copy_path(names, item_name));
}

void process_item(const std::filesystem::path& item_path, const std::string& item_name, ItemKind kind,
                  const std::function<ItemPlan()>& take_plan, const CommitTarget& target) {
  switch (kind) {
    case ItemKind::zip_archive:
    case ItemKind::seven_zip_archive:
      return commit_plan(take_plan(), item_name, target);
    case ItemKind::script:
      return process_script_item(item_path, item_name, target.names);
    case ItemKind::unsupported:
      print_line("  -> File skipped. Only .zip, .7z, .pak, and .scr files are supported.");
      return;
  }
}

}  // namespace

// A disk that fails the working folder is no fault of the item: it ends the
// run.
void commit_item(const std::filesystem::path& item_path, const std::string& item_name, ItemKind kind,
                 const std::function<ItemPlan()>& take_plan, WorkingCopyNames& names, const CopyPlaced& placed,
                 const StepWait& wait, CopyWriters writers) {
  print_line("\nProcessing: " + item_name);
  try {
    process_item(item_path, item_name, kind, take_plan, CommitTarget{names, placed, wait, writers});
  } catch (const StorageFailure&) {
    throw;
  } catch (const std::exception& e) {
    print_line("  -> ERROR processing '" + item_name + "': " + e.what() + ".");
  }
}
