#include "intake/member_extraction.h"

#include <exception>
#include <string_view>
#include <utility>

#include "intake/archive.h"
#include "intake/working_copy_file.h"

namespace {

// Runs on a worker: the copy of one member into its step's staged path.
void extract_member(ArchiveItemJob& job, Archive& archive, ArchiveType type, const MemberCopy& member) {
  ItemWork& work = *job.work;
  try {
    work.throw_if_skipped(member.step);
    ItemStep& step = work.step(member.step);
    const auto stop_if_needed = [&work, &member] { work.throw_if_skipped(member.step); };
    const MemberReadCost cost = member_read_cost(archive, type, member.filename);
    step.progress.begin(cost.size);
    const MemoryBudget::Lease memory = job.decoding_budget.take(cost.memory, stop_if_needed);
    write_working_copy(step.staged, [&](const ChunkSink& sink) {
      copy_file_from_archive(archive, type, member.filename, counting_sink(step.progress, sink, stop_if_needed));
    });
    work.finish_step(member.step);
  } catch (...) {
    work.finish_step(member.step, std::current_exception());
  }
}

// Runs on a worker: the copies of a 7z archive's members, one after another
// by the archive's one decoder, which holds its memory throughout.
void extract_in_order(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::vector<MemberCopy>& members) {
  if (members.empty()) return;
  ItemWork& work = *job.work;
  try {
    const auto stop_if_needed = [&work] { work.throw_if_closed(); };
    const MemoryBudget::Lease memory = job.decoding_budget.take(archive_decoding_memory(archive, type), stop_if_needed);
    for (const MemberCopy& member : members) extract_member(job, archive, type, member);
  } catch (...) {
    for (const MemberCopy& member : members) work.finish_step(member.step, std::current_exception());
  }
}

void read_member_through(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::string& filename,
                         std::size_t index) {
  ItemWork& work = *job.work;
  try {
    ItemStep& step = work.step(index);
    const auto stop_if_needed = [&work, index] { work.throw_if_skipped(index); };
    const MemberReadCost cost = member_read_cost(archive, type, filename);
    step.progress.begin(cost.size);
    const MemoryBudget::Lease memory = job.decoding_budget.take(cost.memory, stop_if_needed);
    copy_file_from_archive(archive, type, filename,
                           counting_sink(
                               step.progress, [](std::string_view) {}, stop_if_needed));
    work.finish_step(index);
  } catch (...) {
    work.finish_step(index, std::current_exception());
  }
}

}  // namespace

void extract_members(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                     std::vector<MemberCopy> members) {
  if (type == ArchiveType::seven_zip) {
    job->pool.post(
        [job, &archive, type, members = std::move(members)] { extract_in_order(*job, archive, type, members); });
    return;
  }
  for (MemberCopy& member : members) {
    job->pool.post([job, &archive, type, member = std::move(member)] { extract_member(*job, archive, type, member); });
  }
}

void check_member(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type, std::string filename,
                  std::size_t step) {
  job->pool.post([job, &archive, type, filename = std::move(filename), step] {
    read_member_through(*job, archive, type, filename, step);
  });
}

ChunkSink counting_sink(StepProgress& progress, const ChunkSink& sink, std::function<void()> stop_if_needed) {
  return [&progress, sink, stop_if_needed = std::move(stop_if_needed)](std::string_view chunk) {
    stop_if_needed();
    sink(chunk);
    progress.done += chunk.size();
  };
}
