// Members of a mod's archive read on the workers, ahead of the walk: copies
// made into the staging folder, and checks that read a member through
// without keeping it.
//
// Every member of a ZIP archive goes on a task of its own, so that many are
// decompressed at once (the reader serves any number of threads). The
// members of a 7z archive go one after another on one task: its solid
// stream is decoded front to back by one handle, and once one of them fails
// the ones after it are skipped, since the item ends at that failure. Each
// task fulfils its step's promise, with the failure it met; once the item is
// closed its steps are skipped, and one running stops at its next piece.
// A small member is made in memory instead, in its step's HeldCopy, while
// the job's budget for held copies has room for it; the walk then writes it
// once under its name.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/chunks.h"
#include "intake/archive_item_job.h"
#include "intake/item_plan.h"

struct MemberCopy {
  std::string filename;    // as listed: the name to read it by
  StepPromise<void> step;  // its copy step, with where it is staged
};

// Queues copies of `members` of `archive` (one of job's archives, of type
// `type`) on the job's pool.
void extract_members(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                     std::vector<MemberCopy> members);

// Queues a read of `filename` of `archive` through to its end, checking it as
// a read does, on the job's pool; it fulfils check step `step`.
void check_member(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type, std::string filename,
                  StepPromise<void> step);

// Hands every piece on to `sink`, counting it into `progress`, after
// `stop_if_needed` (which throws to stop the reading) has had its say.
ChunkSink counting_sink(StepProgress& progress, const ChunkSink& sink, std::function<void()> stop_if_needed);
