#include "intake/member_extraction.h"

#include <exception>
#include <new>
#include <future>
#include <optional>
#include <utility>

#include "common/platform.h"
#include "intake/archive.h"
#include "intake/seven_zip_parts.h"
#include "intake/working_copy_file.h"

namespace {

// Members up to this size are made in memory while the budget for copies in
// memory has room: the walk then writes one file under the copy's name
// instead of moving a staged file across folders.
constexpr std::uint64_t IN_MEMORY_COPY_MOST = 64 << 10;

// What a copy in memory is charged beyond its bytes: its allocation's share.
constexpr std::uint64_t IN_MEMORY_COPY_OVERHEAD = 64;

// The address space left that libarchive may use for a 7z archive's next
// header: its entries' names and buffers, far below this.
constexpr std::uint64_t SEVEN_ZIP_HEADER_ROOM = 8ull << 20;

// Makes the copy of `member` in memory when there is room for it, and at
// its staged path otherwise.
void make_copy(ArchiveItemJob& job, const MemberCopy& member, MemberRead& read) {
  std::optional<MemoryBudget::Lease> lease = memory_for_copy(job, read.size());
  CopyAhead& copy = *member.step.copy;
  if (!lease) {
    return write_working_copy(staged_copy(job.stem, copy.staged_number), [&read](const ChunkSink& sink) {
      read.into(sink);
    });
  }
  std::string bytes;
  bytes.reserve(read.size());
  read.into([&bytes](std::string_view chunk) { bytes.append(chunk); });
  copy.in_memory.emplace(InMemoryCopy{std::move(bytes), std::move(*lease)});
}

// Runs on a worker: the copy of one member. False when it failed.
bool extract_member(ArchiveItemJob& job, Archive& archive, ArchiveType type, const MemberCopy& member) {
  try {
    job.throw_if_closed();
    MemberRead read(job, archive, type, member.filename, *member.step.progress);
    make_copy(job, member, read);
    member.step.done->set_value();
    return true;
  } catch (...) {
    member.step.done->set_exception(std::current_exception());
    return false;
  }
}

// Ends the step of `copy` with `reason`, unless it was handed on elsewhere
// or has ended already.
void end_step(const MemberCopy& copy, const std::exception_ptr& reason) noexcept {
  if (!copy.step.done) return;
  try {
    copy.step.done->set_exception(reason);
  } catch (const std::future_error&) {
  }
}

// Ends the steps of members[from] on with `reason`.
void end_steps(const std::vector<MemberCopy>& members, std::size_t from, const std::exception_ptr& reason) noexcept {
  for (std::size_t i = from; i < members.size(); ++i) end_step(members[i], reason);
}

// The copies of `members`, one after another; the item ends at a member
// that fails, so the ones after it are skipped. The walk may be waiting for
// any of them, so it is woken after each.
void extract_each(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::vector<MemberCopy>& members) {
  std::size_t next = 0;
  while (next < members.size() && extract_member(job, archive, type, members[next])) {
    ++next;
    job.work.tasks.pool().wake_waiting();
  }
  if (next < members.size()) end_steps(members, next + 1, skipped_step());
}

// Runs on a worker: the copies of a 7z archive's members, one after another
// by the archive's one decoder, which holds its memory throughout.
void extract_in_order(ArchiveItemJob& job, Archive& archive, ArchiveType type, const std::vector<MemberCopy>& members) {
  if (members.empty()) return;
  std::optional<MemoryBudget::Lease> memory;
  try {
    memory.emplace(
        job.work.decoding_budget.take(archive_decoding_memory(archive, type), [&job] { job.throw_if_closed(); }));
  } catch (...) {
    return end_steps(members, 0, std::current_exception());
  }
  extract_each(job, archive, type, members);
}

// Posts the copies of a 7z archive's members on one task. Should that fail,
// the copies it holds end with the failure.
void post_in_order(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                   std::vector<MemberCopy>& members);

// What the copy of `member` costs its batch, by the size its archive's
// directory declares (one that cannot be told so counts as big), and the
// memory it may hold of the budget for copies in memory.
std::pair<std::uint64_t, std::uint64_t> copy_cost(const Archive& archive, ArchiveType type,
                                                  const std::string& filename) {
  const std::optional<std::uint64_t> size = declared_member_size(archive, type, filename);
  if (!size) return {THREAD_WORTH, 0};
  return {item_cost(*size), *size > IN_MEMORY_COPY_MOST ? 0 : *size + IN_MEMORY_COPY_OVERHEAD};
}

// `cost`, once `progress` has begun with its size: a wait for memory shows
// as work begun.
MemberReadCost begun(StepProgress& progress, MemberReadCost cost) {
  progress.begin(cost.size);
  return cost;
}

}  // namespace

// Never waits: the memory comes back only once the walk has taken a copy,
// and the walk may be waiting for this very member.
std::optional<MemoryBudget::Lease> memory_for_copy(const ArchiveItemJob& job, std::uint64_t size) {
  if (!job.work.in_memory_budget || size > IN_MEMORY_COPY_MOST) return std::nullopt;
  return job.work.in_memory_budget->try_take(size + IN_MEMORY_COPY_OVERHEAD);
}

std::exception_ptr skipped_step() noexcept {
  try {
    throw StepSkipped{};
  } catch (...) {
    return std::current_exception();
  }
}

void require_room_for_7z_headers() {
  const std::optional<std::uint64_t> left = platform::address_space_left();
  if (left && *left < SEVEN_ZIP_HEADER_ROOM) throw std::bad_alloc();
}

MemberRead::MemberRead(ArchiveItemJob& job, Archive& archive, ArchiveType type, std::string_view filename,
                       StepProgress& progress, std::uint64_t more)
    : job_(job),
      archive_(archive),
      type_(type),
      filename_(filename),
      progress_(progress),
      cost_(begun(progress, member_read_cost(archive, type, filename))),
      lease_(job.work.decoding_budget.take(cost_.memory + more, [&job] { job.throw_if_closed(); })) {}

void MemberRead::into(const ChunkSink& sink) {
  if (type_ == ArchiveType::seven_zip) require_room_for_7z_headers();
  copy_file_from_archive(archive_, type_, filename_, [this, &sink](std::string_view chunk) {
    job_.throw_if_closed();
    sink(chunk);
    progress_.done += chunk.size();
  });
}

CopyWindow::CopyWindow(std::shared_ptr<ArchiveItemJob> job)
    : job_(std::move(job)),
      gathered_([this](std::vector<MemberCopy> batch, std::uint64_t cost) { post(std::move(batch), cost); }) {}

// A copy is moved into the window only once there is room for it, so that
// a failure leaves each copy either in `members` or in the window.
void CopyWindow::add(Archive& archive, std::vector<MemberCopy> members) {
  try {
    for (MemberCopy& member : members) {
      const auto [cost, in_memory] = copy_cost(archive, ArchiveType::zip, member.filename);
      pending_.emplace_back(&archive, std::move(member), cost, job_->work.in_memory_budget ? in_memory : 0);
    }
    admit_while_room();
  } catch (...) {
    end_copies(members, std::current_exception());
    end_unposted(std::current_exception());
    throw;
  }
}

void CopyWindow::taken(std::size_t staged_number) {
  if (window_.empty() || window_.front().staged_number != staged_number) return;
  window_in_memory_ -= window_.front().in_memory;
  window_.pop_front();
  try {
    admit_while_room();
  } catch (...) {
    end_unposted(std::current_exception());
    throw;
  }
}

// The copies not posted end with `failure`, and none is posted after it.
void CopyWindow::end_unposted(const std::exception_ptr& failure) noexcept {
  end_copies(gathered_.take(), failure);
  for (const Pending& pending : pending_) end_step(pending.copy, failure);
  pending_.clear();
}

// The first copy not taken goes whatever the window holds. A batch short of
// a thread's worth waits for room while copies before it are posted, so that
// the copies still go a batch at a time once the walk takes them one by one;
// it goes once the walk would wait for it, or nothing more is listed.
void CopyWindow::admit_while_room() {
  while (!pending_.empty() && (window_.empty() || has_room(pending_.front()))) {
    Pending& next = pending_.front();
    if (next.archive != gathering_from_) gathered_.flush();
    gathering_from_ = next.archive;
    window_.push_back({next.copy.step.copy->staged_number, next.in_memory});
    window_in_memory_ += next.in_memory;
    gathered_.add(std::move(next.copy), next.cost);
    pending_.pop_front();
  }
  if (pending_.empty() || window_.size() == gathered_.size()) gathered_.flush();
}

bool CopyWindow::has_room(const Pending& next) const {
  const std::uint64_t room = job_->work.in_memory_budget ? job_->work.in_memory_budget->whole() / 2 : 0;
  return window_.size() < WINDOW_COPIES && window_in_memory_ + next.in_memory <= room;
}

// One task makes the batch's copies in order; a batch that cannot be
// posted ends its copies with the failure.
void CopyWindow::post(std::vector<MemberCopy> batch, std::uint64_t cost) {
  std::shared_ptr<const std::vector<MemberCopy>> shared;
  try {
    shared = std::make_shared<const std::vector<MemberCopy>>(std::move(batch));
    job_->post([job = job_, archive = gathering_from_, shared] {
      extract_each(*job, *archive, ArchiveType::zip, *shared);
    }, cost);
  } catch (...) {
    end_steps(shared ? *shared : batch, 0, std::current_exception());
    throw;
  }
}

void end_copies(const std::vector<MemberCopy>& copies, const std::exception_ptr& failure) noexcept {
  end_steps(copies, 0, failure);
}

namespace {

void post_in_order(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                   std::vector<MemberCopy>& members) {
  std::shared_ptr<const std::vector<MemberCopy>> shared;
  try {
    std::uint64_t cost = 0;
    for (const MemberCopy& member : members) cost += copy_cost(archive, type, member.filename).first;
    shared = std::make_shared<const std::vector<MemberCopy>>(std::move(members));
    job->post([job, &archive, type, shared] { extract_in_order(*job, archive, type, *shared); }, cost);
  } catch (...) {
    end_steps(shared ? *shared : members, 0, std::current_exception());
    throw;
  }
}

}  // namespace

void extract_members(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                     std::vector<MemberCopy> members, ItemPlan& plan) {
  if (type == ArchiveType::seven_zip && job->work.further_decoders) return copy_by_parts(job, archive, members);
  if (type == ArchiveType::seven_zip) return post_in_order(job, archive, type, members);
  try {
    if (!plan.window) plan.window = std::make_shared<CopyWindow>(job);
  } catch (...) {
    end_copies(members, std::current_exception());
    throw;
  }
  plan.window->add(archive, std::move(members));
}

void read_through_member(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                         std::string filename, StepPromise<void> step) {
  try {
    job->post([job, &archive, type, filename, step] {
      try {
        MemberRead(*job, archive, type, filename, *step.progress).into([](std::string_view) {});
        step.done->set_value();
      } catch (...) {
        step.done->set_exception(std::current_exception());
      }
    });
  } catch (...) {
    step.done->set_exception(std::current_exception());
    throw;
  }
}
