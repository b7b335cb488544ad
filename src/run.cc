#include "run.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>

#include "base_script.h"
#include "common/console.h"
#include "common/failure_report.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/mod_collection.h"
#include "intake/working_copy_names.h"
#include "merge/change_analysis.h"
#include "merge/file_resolution.h"
#include "output/compression_ahead.h"
#include "output/output_container.h"

namespace {

std::optional<CompressionAhead> compression_ahead(bool on, WorkerPool& pool) {
  if (!on) return std::nullopt;
  return std::optional<CompressionAhead>(std::in_place, own_folder_path("packed"), pool);
}

// One pool serves every step, with as many workers as the CPUs the run may
// use, told once: reading the process's CPU quota takes several reads of
// the kernel's files. Its threads start only as work comes.
void run_steps(const RunSwitches& switches) {
  setup_directories();
  const std::optional<ScriptLines> base_file_lines = load_base_file_from_pak();
  if (!base_file_lines) return;
  WorkerPool pool(platform::usable_cpu_count());
  std::optional<CompressionAhead> ahead = compression_ahead(switches.compress_ahead, pool);
  CopyPlaced placed;
  if (ahead) placed = [&ahead](const std::filesystem::path& copy, std::uint64_t size) { ahead->offer(copy, size); };
  const bool found = extract_mods(pool, placed, switches.seven_zip);
  if (ahead) ahead->offers_done();  // the walk's last batch
  if (!found) {
    print_line("\nProcess finished as no suitable mods were found.");
    return;
  }
  const FinalChanges final_changes = analyze_and_resolve_player_vars(*base_file_lines, pool);
  const FinalOtherFiles final_other_files = resolve_other_files(std::move(other_files_map));
  // What the walk and the registry held goes back to the system before
  // data3.pak is written, rather than waiting in the heap for reuse.
  platform::release_free_memory();
  if (final_changes.empty() && final_other_files.empty()) {
    print_line("\n\n=== Process finished. No changes were found to apply. ===");
    return;
  }
  apply_changes_and_archive(*base_file_lines, final_changes, final_other_files, pool, ahead ? &*ahead : nullptr);
  print_line("\n\n=== Utility finished successfully! ===");
  print_line("Your finished mod can be found here: " + path_text(ARCHIVE_DIR / FINAL_ARCHIVE_NAME));
}

// The clean-up, tried once more when an allocation fails: by then the run
// has given back the memory its steps held.
void clean_up() {
  try {
    cleanup();
  } catch (const std::bad_alloc&) {
    cleanup();
  }
}

}  // namespace

// The folders are the run's only once it holds their lock: a run that
// cannot take it cleans up nothing, since the working folder is another
// run's. The lock goes only after the clean-up.
void run_main(RunSwitches switches) {
  std::optional<platform::FolderLock> lock;
  std::exception_ptr report_failed;
  try {
    lock.emplace(lock_folders());
    run_steps(switches);
  } catch (const Interrupted&) {
    if (lock) clean_up();
    throw;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      report_critical_error(failure);
    } catch (...) {
      report_failed = std::current_exception();
    }
  }
  if (lock) clean_up();
  if (report_failed) std::rethrow_exception(report_failed);
}
