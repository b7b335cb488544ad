// A 7z archive's member copies made by decoding its parts side by side on
// the run's pool: each part's bytes go straight into the copies of the
// members they belong to, at their place in the member, and each copy's
// step is fulfilled as soon as its read's outcome is told
// (sevenz/read_outcome.h), with the failure a read one member after
// another gives it.
//
// The first decoder of an archive takes its memory from the walk's decoding
// budget, as the one decoder of a read in turn does; every further one
// takes its part's dictionary from a budget of its own, an eighth of the
// memory the process may use, so that a small machine decodes fewer parts
// at once, down to one, and never fails for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "intake/archive.h"
#include "intake/archive_item_job.h"
#include "intake/member_extraction.h"
#include "intake/memory_budget.h"

// What the walk's 7z archives share for the decoders beyond each one's
// first: the memory the process may use, which bounds how many parts of
// one archive decode at once (sevenz/decoders_at_once.h), and the budget
// they take their dictionaries from.
struct FurtherDecoders {
  explicit FurtherDecoders(std::uint64_t usable_memory);

  const std::uint64_t usable_memory;
  MemoryBudget budget;
  std::atomic<std::size_t> decoding{0};      // parts being decoded now, of every archive
  std::atomic<std::size_t> most_at_once{0};  // the most there were; for tests
};

// Makes the copies of `members` of the 7z archive `archive` (the job's
// outer one) by decoding its parts on the job's pool, as many at once as
// the budgets allow; the job's work must have further decoders. Should
// that fail to start, every copy ends with the failure, which is then
// thrown.
void copy_by_parts(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, std::vector<MemberCopy>& members);
