/*
 * Ties an archive item's tasks to its place in the walk, stops them by exception once the item is
 * closed, and clears its unpacked nested container at the end.
 */
#include "intake/archive_item_job.h"

#include <string>
#include <system_error>
#include <utility>

#include "common/platform.h"
#include "common/platform_files.h"
#include "intake/item_plan.h"

ArchiveItemJob::ArchiveItemJob(const WalkWork& work, const std::atomic<bool>& closed, std::size_t number,
                               std::filesystem::path item_path, ArchiveType type, std::filesystem::path stem)
    : work(work),
      closed(closed),
      number(number),
      item_path(std::move(item_path)),
      type(type),
      stem(std::move(stem)) {}

ArchiveItemJob::~ArchiveItemJob() {
  // Some systems refuse to remove an open file, so the archive reading it is closed first.
  nested.reset();
  if (nested_file.empty()) return;
  // An exception leaving the destructor would end the program.
  try {
    std::error_code ignored;  // the staging folder goes at the end of the collection anyway
    platform::remove(nested_file, ignored);
  } catch (...) {
  }
}

void ArchiveItemJob::post(std::function<void()> task, std::uint64_t cost) const {
  work.tasks.post(std::move(task), number, cost);
}

void ArchiveItemJob::throw_if_closed() const {
  if (closed.load() || platform::interrupt_requested()) throw StepSkipped{};
}


