#include "intake/member_extraction.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "intake/archive.h"
#include "intake/working_copy_file.h"

namespace {

// Members up to this size are made in memory, when the budget for held
// copies has room: a member costs the walk one file written under its name
// instead of a staged file and a rename across folders. Larger ones gain
// little from it, and would use up the budget quickly.
constexpr std::uint64_t HELD_COPY_MOST = 64 << 10;

// What a held copy is charged beyond its bytes: the allocation's own share.
constexpr std::uint64_t HELD_COPY_OVERHEAD = 64;

// Memory from the budget of held copies for a member of `size` bytes, when
// it is small and the budget has room now. Never waits: the memory comes
// back only once the walk has taken the copy, and the walk may be waiting
// for this very member.
std::optional<MemoryBudget::Lease> hold_memory(const ArchiveItemJob& job, std::uint64_t size) {
  if (!job.held_budget || size > HELD_COPY_MOST) return std::nullopt;
  return job.held_budget->try_take(size + HELD_COPY_OVERHEAD);
}

// Makes the copy of `member`, of `size` bytes, in memory under `held`, or,
// without it, at its staged path; `read` delivers the member's bytes to a
// sink.
void make_copy(const ArchiveItemJob& job, const MemberCopy& member, std::uint64_t size,
               std::optional<MemoryBudget::Lease> held, const std::function<void(const ChunkSink&)>& read) {
  if (!held) return write_working_copy(staged_copy(job.stem, member.step.held->staged_number), read);
  std::string bytes;
  bytes.reserve(size);
  read([&bytes](std::string_view chunk) { bytes.append(chunk); });
  member.step.held->bytes = std::move(bytes);
  member.step.held->memory.emplace(std::move(*held));
}

// Runs on a worker: the copy of one member into its staged path. False when
// it failed.
bool extract_member(ArchiveItemJob& job, Archive& archive, ArchiveType type, const MemberCopy& member) {
  try {
    job.throw_if_closed();
    const auto stop_if_needed = [&job] { job.throw_if_closed(); };
    const MemberReadCost cost = member_read_cost(archive, type, member.filename);
    StepProgress& progress = *member.step.progress;
    progress.begin(cost.size);
    const MemoryBudget::Lease memory = job.decoding_budget.take(cost.memory, stop_if_needed);
    make_copy(job, member, cost.size, hold_memory(job, cost.size), [&](const ChunkSink& sink) {
      copy_file_from_archive(archive, type, member.filename, counting_sink(progress, sink, stop_if_needed));
    });
    member.step.done->set_value();
    return true;
  } catch (...) {
    member.step.done->set_exception(std::current_exception());
    return false;
  }
}

// Ends the steps of members[from] on with `reason`.
void end_steps(const std::vector<MemberCopy>& members, std::size_t from, std::exception_ptr reason) {
  for (std::size_t i = from; i < members.size(); ++i) members[i].step.done->set_exception(reason);
}

// The copies of `members`, one after another; the item ends at a member
// that fails, so the ones after it are skipped. Each copy is a step the walk
// may be waiting for while the task goes on, so it is woken after each.
void extract_each(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::vector<MemberCopy>& members) {
  std::size_t next = 0;
  while (next < members.size() && extract_member(job, archive, type, members[next])) {
    ++next;
    job.pool.wake_waiting();
  }
  if (next < members.size()) end_steps(members, next + 1, std::make_exception_ptr(StepSkipped{}));
}

// Runs on a worker: the copies of a 7z archive's members, one after another
// by the archive's one decoder, which holds its memory throughout.
void extract_in_order(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::vector<MemberCopy>& members) {
  if (members.empty()) return;
  std::optional<MemoryBudget::Lease> memory;
  try {
    memory.emplace(job.decoding_budget.take(archive_decoding_memory(archive, type), [&job] { job.throw_if_closed(); }));
  } catch (...) {
    return end_steps(members, 0, std::current_exception());
  }
  extract_each(job, archive, type, members);
}

void read_member_through(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::string& filename,
                         const StepPromise<void>& step) {
  try {
    const auto stop_if_needed = [&job] { job.throw_if_closed(); };
    const MemberReadCost cost = member_read_cost(archive, type, filename);
    step.progress->begin(cost.size);
    const MemoryBudget::Lease memory = job.decoding_budget.take(cost.memory, stop_if_needed);
    copy_file_from_archive(archive, type, filename,
                           counting_sink(
                               *step.progress, [](std::string_view) {}, stop_if_needed));
    step.done->set_value();
  } catch (...) {
    step.done->set_exception(std::current_exception());
  }
}

// What the copy of `member` costs: its task, by the size its archive's
// directory declares, read from memory (one whose size cannot be told so
// counts as big; its task checks the records when it reads the member), and
// the memory it may hold of the budget for held copies.
std::pair<std::uint64_t, std::uint64_t> copy_cost(const Archive& archive, ArchiveType type,
                                                  const std::string& filename) {
  const std::optional<std::uint64_t> size = declared_member_size(archive, type, filename);
  if (!size) return {THREAD_WORTH, 0};
  return {task_cost(*size), *size > HELD_COPY_MOST ? 0 : *size + HELD_COPY_OVERHEAD};
}

}  // namespace

void CopyWindow::add(Archive& archive, std::vector<MemberCopy> members) {
  for (MemberCopy& member : members) {
    const auto [cost, held] = copy_cost(archive, ArchiveType::zip, member.filename);
    pending_.push_back({&archive, std::move(member), cost, job_->held_budget ? held : 0});
  }
  post_while_room();
}

void CopyWindow::taken(std::size_t staged_number) {
  if (posted_.empty() || posted_.front().staged_number != staged_number) return;
  posted_held_ -= posted_.front().held;
  posted_.pop_front();
  post_while_room();
}

// The first copy not taken goes whatever the window holds: see the class.
// Otherwise a batch waits until the window has room for all of it, so that
// the copies still go a batch at a time once the walk takes them one by one.
void CopyWindow::post_while_room() {
  while (!pending_.empty()) {
    const std::size_t whole = batch_length();
    const std::size_t fitting = fitting_length(whole);
    if (fitting < whole && !posted_.empty()) return;
    post_batch(fitting < 1 ? 1 : fitting);
  }
}

// The pending copies from the first on, of one archive, whose tasks add up
// to a thread's worth at most; at least one.
std::size_t CopyWindow::batch_length() const {
  std::uint64_t cost = pending_.front().cost;
  std::size_t length = 1;
  while (length < pending_.size() && pending_[length].archive == pending_.front().archive &&
         cost + pending_[length].cost <= THREAD_WORTH) {
    cost += pending_[length++].cost;
  }
  return length;
}

// How many of the first `most` pending copies fit beside those posted.
std::size_t CopyWindow::fitting_length(std::size_t most) const {
  const std::uint64_t room = job_->held_budget ? job_->held_budget->whole() / 2 : 0;
  std::uint64_t held = posted_held_;
  std::size_t length = 0;
  while (length < most && posted_.size() + length < WINDOW_COPIES && held + pending_[length].held <= room) {
    held += pending_[length++].held;
  }
  return length;
}

// Posts the first `length` pending copies as one task, which makes them in
// order.
void CopyWindow::post_batch(std::size_t length) {
  std::vector<MemberCopy> batch;
  batch.reserve(length);
  std::uint64_t cost = 0;
  Archive* const archive = pending_.front().archive;
  for (std::size_t i = 0; i < length; ++i) {
    Pending& next = pending_.front();
    posted_.push_back({next.copy.step.held->staged_number, next.held});
    posted_held_ += next.held;
    cost += next.cost;
    batch.push_back(std::move(next.copy));
    pending_.pop_front();
  }
  job_->post([job = job_, archive, batch = std::move(batch)] { extract_each(*job, *archive, ArchiveType::zip, batch); },
             cost);
}

void extract_members(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                     std::vector<MemberCopy> members, ItemPlan& plan) {
  if (type == ArchiveType::seven_zip) {
    std::uint64_t cost = 0;
    for (const MemberCopy& member : members) cost += copy_cost(archive, type, member.filename).first;
    job->post([job, &archive, type, members = std::move(members)] { extract_in_order(*job, archive, type, members); },
              cost);
    return;
  }
  if (!plan.window) plan.window = std::make_shared<CopyWindow>(job);
  plan.window->add(archive, std::move(members));
}

void check_member(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type, std::string filename,
                  StepPromise<void> step) {
  job->post([job, &archive, type, filename = std::move(filename), step = std::move(step)] {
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
