#include "intake/item_commit.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>

#include "common/byte_progress.h"
#include "common/console.h"
#include "common/text.h"
#include "common/worker_pool.h"
#include "intake/mod_collection.h"
#include "intake/working_copy_file.h"

namespace {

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

void wait_finished(ItemWork& work, std::size_t index, const ItemStep& step) {
  wait_showing(step.progress, [&](std::chrono::milliseconds most) { return work.wait_finished(index, most); });
}

// The copy made ahead for step `index`, under the name `copy`. Its member's
// failure leaves the copy as the one-at-a-time walk would: created, empty.
void take_copy(ItemWork& work, std::size_t index, const ItemStep& step, const std::filesystem::path& copy) {
  wait_finished(work, index, step);
  if (const std::exception_ptr failure = work.failure_of(index)) {
    write_working_copy(copy, [](const ChunkSink&) {});
    rethrow_as_made_at(failure, step.staged, copy);
  }
  place_working_copy(step.staged, copy);
}

// The copy's name comes first: a name the system refuses fails the item
// before its member counts.
void commit_step(ItemWork& work, std::size_t index, const ItemStep& step, const std::string& source_name,
                 WorkingCopyNames& names) {
  switch (step.kind) {
    case StepKind::line:
      print_line(step.text);
      return;
    case StepKind::check:
      wait_finished(work, index, step);
      if (const std::exception_ptr failure = work.failure_of(index)) std::rethrow_exception(failure);
      return;
    case StepKind::player_vars_copy:
      take_copy(work, index, step, player_vars_copy_path(names, source_name));
      print_line("  -> Found and extracted '" + step.text + "'");
      return;
    case StepKind::additional_copy: {
      const std::filesystem::path copy = additional_copy_path(names, source_name, step.text);
      take_copy(work, index, step, copy);
      other_files_map[step.text].push_back(FileSource{source_name, copy});
      print_line("  -> Found additional file: '" + step.text + "'");
      return;
    }
  }
}

void commit_archive_item(ItemWork& work, const std::string& source_name, WorkingCopyNames& names) {
  for (std::size_t index = 0;; ++index) {
    wait_showing(work.listing_progress, [&](std::chrono::milliseconds most) { return work.wait_listed(index, most); });
    const ItemStep* step = work.listed(index);
    if (!step) break;
    commit_step(work, index, *step, source_name, names);
  }
  if (const std::exception_ptr failure = work.end_failure()) std::rethrow_exception(failure);
}

void process_script_item(const std::filesystem::path& item_path, const std::string& item_name,
                         WorkingCopyNames& names) {
  if (!contains_ignoring_case(item_name, "player_variables")) return;
  require_regular_file(item_path);
  copy_file_to_working_copy(item_path, player_vars_copy_path(names, item_name));
}

void process_item(const std::filesystem::path& item_path, const std::string& item_name, ItemKind kind, ItemWork* work,
                  WorkingCopyNames& names) {
  switch (kind) {
    case ItemKind::zip_archive:
    case ItemKind::seven_zip_archive:
      return commit_archive_item(*work, item_name, names);
    case ItemKind::script:
      return process_script_item(item_path, item_name, names);
    case ItemKind::unsupported:
      print_line("  -> File skipped. Only .zip, .7z, .pak, and .scr files are supported.");
      return;
  }
}

}  // namespace

// A disk that fails the working folder is no fault of the item: it ends the
// run.
void commit_item(const std::filesystem::path& item_path, const std::string& item_name, ItemKind kind, ItemWork* work,
                 WorkingCopyNames& names) {
  print_line("\nProcessing: " + item_name);
  try {
    process_item(item_path, item_name, kind, work, names);
  } catch (const StorageFailure&) {
    throw;
  } catch (const std::exception& e) {
    print_line("  -> ERROR processing '" + item_name + "': " + e.what() + ".");
  }
}
