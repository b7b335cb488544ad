#include "intake/seven_zip_parts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/platform.h"
#include "intake/working_copy_file.h"
#include "sevenz/decoders_at_once.h"
#include "sevenz/part_decoder.h"
#include "sevenz/read_outcome.h"

// The design: one object per archive, shared by its decoders' tasks, holds
// every copy and how far every part has got. A decoder claims the next part
// not yet claimed, in the archive's order, until none is left; the first
// decoder holds the archive's share of the walk's decoding budget
// throughout, each further one leases its part's dictionary from the
// further decoders' budget, or stops when that has no room. A copy is made
// when the first of its bytes comes (in memory when it is small and the
// walk's budget for copies in memory has room, staged otherwise) and
// written where its bytes lie, by whichever decoder delivers them. After
// every window, piece and part it decodes, a decoder tells the outcome of
// the reads that can now be told and fulfils their copies' steps. A part
// is decoded only as far as a copy's read needs it.

namespace {

constexpr std::size_t NO_COPY = static_cast<std::size_t>(-1);

std::uint64_t end_of(const SevenZipMember& member) { return member.offset + member.size; }

// A copy as its archive's parts make it.
struct Target {
  std::size_t next_same = NO_COPY;  // the next copy of the same entry
  // Under the copy's stripe (below).
  bool created = false;
  bool finished = false;  // its step fulfilled, or about to be
  std::unique_ptr<platform::OutputFile> file;  // its staging file, when it is staged
  std::exception_ptr write_failure;  // the one at the earliest place in the member
  std::uint64_t write_failure_at = 0;
  bool failed_creating = false;
  // Of an entry's first copy, under the archive's lock.
  bool told = false;                // its read's outcome is told
  std::vector<MemberPiece> pieces;  // of its entry, delivered so far
};

// A read's outcome as its copies take it: the bytes it delivered and its
// failure, if any, which is the read's own or, `stopped`, that of the work
// (Ctrl+C, a closed item, memory), which no copy changes.
struct Told {
  std::size_t entry = 0;
  std::uint64_t delivered = 0;
  std::exception_ptr failure;
  bool stopped = false;
};

struct Claim {
  std::size_t part = 0;
  std::optional<MemoryBudget::Lease> dictionary;  // for a further decoder
};

class SevenZipCopies : public std::enable_shared_from_this<SevenZipCopies> {
 public:
  SevenZipCopies(std::shared_ptr<ArchiveItemJob> job, Archive& archive)
      : job_(std::move(job)), archive_obj_(archive), reader_(std::get<SevenZipReader>(archive.reader)),
        archive_(reader_.archive()) {}
  ~SevenZipCopies() { end_unfinished(skipped_step()); }
  SevenZipCopies(const SevenZipCopies&) = delete;
  SevenZipCopies& operator=(const SevenZipCopies&) = delete;

  void start(std::vector<MemberCopy>& members);

 private:
  void plan();
  void link_entry(std::size_t copy);
  void tell_at_once();
  void post_decoder(bool first);
  void run(bool first) noexcept;
  void post_further();
  std::optional<Claim> next_claim(bool first);
  void decode(Claim& claim);
  void deliver(std::size_t part, std::uint64_t offset, std::string_view bytes);
  void deliver_to(std::size_t entry, std::uint64_t at, std::string_view bytes);
  void write(std::size_t copy, std::uint64_t at, std::string_view bytes);
  void create(std::size_t copy);
  void piece_done(const MemberPiece& piece);
  void part_ended(std::size_t part, std::optional<PartFailure> failure, std::exception_ptr stopped);
  void abandon(const std::exception_ptr& stopped) noexcept;
  void tell_dependents(std::size_t part, std::uint64_t before);
  void tell(std::size_t entry);
  std::exception_ptr stopped_in(const PartSpan& span) const;
  void finish_told();
  void finish(std::size_t copy, const Told& told);
  std::exception_ptr failure_of(std::size_t copy, const Told& told);
  void end_unfinished(const std::exception_ptr& reason) noexcept;

  std::mutex& stripe(std::size_t copy) { return stripes_[copy % stripes_.size()]; }
  bool copied(std::size_t entry) const { return first_copy_[entry] != NO_COPY; }
  Target& head(std::size_t entry) { return targets_[first_copy_[entry]]; }

  const std::shared_ptr<ArchiveItemJob> job_;
  Archive& archive_obj_;
  const SevenZipReader& reader_;
  const SevenZipArchive& archive_;
  std::vector<MemberCopy> copies_;
  std::vector<Target> targets_;         // one per copy
  std::vector<std::size_t> entries_;    // the entry each copy reads, NO_COPY where none
  std::vector<std::size_t> first_copy_;  // per entry
  std::array<std::mutex, 64> stripes_;  // the copies' locks, shared

  std::mutex mutex_;  // the archive's lock, for all below
  std::vector<PartProgress> progress_;          // by the archive's part index
  std::vector<std::uint64_t> decode_until_;     // per part: how far a read needs it, 0 for not at all
  std::vector<std::exception_ptr> stopped_;     // per part: what stopped its decoding, if anything
  std::vector<std::size_t> queue_;              // the parts to decode, in order
  std::size_t next_ = 0;                        // the first part of queue_ not claimed
  // The outcomes told, in the order they were, with room for all from the
  // start, so that telling one allocates nothing; those from told_taken_
  // on are not yet taken by their copies.
  std::vector<Told> told_;
  std::size_t told_taken_ = 0;
  std::vector<std::exception_ptr> at_once_;     // per copy, a failure known before any decoding
};

// The entries each copy reads, linked per entry, and how far each part
// must be decoded for them.
void SevenZipCopies::plan() {
  targets_.resize(copies_.size());
  entries_.assign(copies_.size(), NO_COPY);
  at_once_.resize(copies_.size());
  first_copy_.assign(archive_.entries.size(), NO_COPY);
  progress_.resize(archive_.parts.size());
  for (std::size_t part = 0; part < archive_.parts.size(); ++part) progress_[part].delivered = archive_.parts[part].offset;
  decode_until_.assign(archive_.parts.size(), 0);
  stopped_.resize(archive_.parts.size());
  for (std::size_t copy = copies_.size(); copy-- > 0;) link_entry(copy);
  for (std::size_t part = 0; part < archive_.parts.size(); ++part) {
    if (decode_until_[part] > 0) queue_.push_back(part);
  }
  told_.reserve(std::count_if(first_copy_.begin(), first_copy_.end(), [](std::size_t copy) { return copy != NO_COPY; }));
}

// A name that reads no file (a folder listed last under it) fails its copy
// as its read would, before anything is decoded.
void SevenZipCopies::link_entry(std::size_t copy) {
  copies_[copy].step.progress->begin(0);
  try {
    entries_[copy] = reader_.entry_to_read(copies_[copy].filename);
  } catch (const std::runtime_error&) {
    at_once_[copy] = std::current_exception();
    return;
  }
  const std::size_t entry = entries_[copy];
  copies_[copy].step.progress->begin(archive_.members[entry].size);
  const bool first = !copied(entry);
  targets_[copy].next_same = first_copy_[entry];
  first_copy_[entry] = copy;
  if (!first || archive_.members[entry].size == 0) return;
  const PartSpan span = parts_read(archive_, entry);
  for (std::size_t part = span.first; part <= span.last; ++part) {
    decode_until_[part] = std::max(decode_until_[part], read_needs(archive_, part, entry));
  }
}

// Copies of empty members, and those that fail before anything is decoded,
// are done at once.
void SevenZipCopies::tell_at_once() {
  for (std::size_t copy = 0; copy < copies_.size(); ++copy) {
    if (at_once_[copy]) {
      finish(copy, Told{0, 0, at_once_[copy], true});
    } else if (archive_.members[entries_[copy]].size == 0) {
      const std::lock_guard lock(mutex_);
      tell(entries_[copy]);
    }
  }
  finish_told();
  at_once_ = {};
}

void SevenZipCopies::start(std::vector<MemberCopy>& members) {
  copies_ = std::move(members);
  try {
    plan();
    tell_at_once();
    if (!queue_.empty()) post_decoder(true);
  } catch (...) {
    end_unfinished(std::current_exception());
    throw;
  }
}

void SevenZipCopies::post_decoder(bool first) {
  job_->post([self = shared_from_this(), first] { self->run(first); });
}

// The first decoder waits for its memory as a read in turn does, then
// lets further decoders join in; what stops it stops every part not yet
// claimed. A further decoder that is stopped leaves its parts to the
// others.
void SevenZipCopies::run(bool first) noexcept {
  try {
    std::optional<MemoryBudget::Lease> memory;
    if (first) {
      memory.emplace(job_->work.decoding_budget.take(archive_decoding_memory(archive_obj_, ArchiveType::seven_zip),
                                                     [this] { job_->throw_if_closed(); }));
      post_further();
    }
    while (std::optional<Claim> claim = next_claim(first)) decode(*claim);
  } catch (...) {
    if (first) abandon(std::current_exception());
  }
}

// As many further decoders as the rule for the memory the process may use
// allows for these parts, and no more than the pool has threads. One that
// cannot be posted only means fewer.
void SevenZipCopies::post_further() {
  try {
    std::vector<std::uint64_t> dictionaries;
    for (const std::size_t part : queue_) dictionaries.push_back(archive_.parts[part].memory);
    const std::size_t at_once = std::min({decoders_at_once(job_->work.further_decoders->usable_memory, dictionaries),
                                          job_->work.tasks.pool().size(), queue_.size()});
    for (std::size_t further = 1; further < at_once; ++further) post_decoder(false);
  } catch (const std::bad_alloc&) {
  }
}

std::optional<Claim> SevenZipCopies::next_claim(bool first) {
  job_->throw_if_closed();
  const std::lock_guard lock(mutex_);
  if (next_ == queue_.size()) return std::nullopt;
  if (first) return Claim{queue_[next_++], std::nullopt};
  std::optional<MemoryBudget::Lease> dictionary =
      job_->work.further_decoders->budget.try_take(archive_.parts[queue_[next_]].memory);
  if (!dictionary) return std::nullopt;
  return Claim{queue_[next_++], std::move(dictionary)};
}

// Decodes the claimed part as far as a read needs it; whatever stops it
// (Ctrl+C, a closed item, memory, a fault) stops it alone.
void SevenZipCopies::decode(Claim& claim) {
  FurtherDecoders& further = *job_->work.further_decoders;
  const std::size_t now = ++further.decoding;
  for (std::size_t most = further.most_at_once; most < now && !further.most_at_once.compare_exchange_weak(most, now);) {
  }
  SevenZipPart part = archive_.parts[claim.part];
  part.size = decode_until_[claim.part] - part.offset;
  try {
    require_room_for_7z_headers();
    PartOutcome outcome = decode_part(
        archive_, part, [&](std::uint64_t offset, std::string_view bytes) { deliver(claim.part, offset, bytes); },
        [this] { job_->throw_if_closed(); }, [this](const MemberPiece& piece) { piece_done(piece); });
    part_ended(claim.part, std::move(outcome.failure), nullptr);
  } catch (...) {
    part_ended(claim.part, std::nullopt, std::current_exception());
  }
  --further.decoding;
}

// A window's bytes into the copies of the members they belong to; the
// first window of a part may end the reads of members before it, whose last
// window it shares.
void SevenZipCopies::deliver(std::size_t part, std::uint64_t offset, std::string_view bytes) {
  const SevenZipFolderLayout& folder = archive_.folders[archive_.parts[part].folder];
  auto member = std::partition_point(folder.members.begin(), folder.members.end(),
                                     [&](std::size_t entry) { return end_of(archive_.members[entry]) <= offset; });
  for (std::uint64_t at = offset; member != folder.members.end() && at < offset + bytes.size(); ++member) {
    const SevenZipMember& held = archive_.members[*member];
    const std::uint64_t end = std::min(end_of(held), offset + bytes.size());
    if (end <= at) continue;
    deliver_to(*member, at - held.offset, bytes.substr(at - offset, end - at));
    at = end;
  }
  const std::lock_guard lock(mutex_);
  progress_[part].delivered = offset + bytes.size();
  if (offset == archive_.parts[part].offset) tell_dependents(part, offset);
}

void SevenZipCopies::deliver_to(std::size_t entry, std::uint64_t at, std::string_view bytes) {
  if (!copied(entry)) return;
  for (std::size_t copy = first_copy_[entry]; copy != NO_COPY; copy = targets_[copy].next_same) {
    write(copy, at, bytes);
    copies_[copy].step.progress->done += bytes.size();
  }
}

// A failed write is kept, the earliest in the member, and writing goes on:
// a read one member after another meets the earliest failure first, the
// decoding's or the disk's, and later writes may fail earlier places.
void SevenZipCopies::write(std::size_t copy, std::uint64_t at, std::string_view bytes) {
  const std::lock_guard lock(stripe(copy));
  Target& target = targets_[copy];
  if (target.finished) return;
  try {
    create(copy);
    if (target.file) {
      write_working_copy_at(*target.file, at, bytes);
    } else if (copies_[copy].step.copy->in_memory) {
      std::memcpy(copies_[copy].step.copy->in_memory->bytes.data() + at, bytes.data(), bytes.size());
    }
  } catch (...) {
    if (target.write_failure && target.write_failure_at <= at) return;
    target.write_failure = std::current_exception();
    target.write_failure_at = at;
  }
}

// Under the copy's stripe. A copy that cannot be made fails before any of
// its bytes, as it did when made before its read.
void SevenZipCopies::create(std::size_t copy) {
  Target& target = targets_[copy];
  if (target.created) return;
  target.created = true;
  try {
    const std::uint64_t size = archive_.members[entries_[copy]].size;
    CopyAhead& made = *copies_[copy].step.copy;
    if (std::optional<MemoryBudget::Lease> lease = memory_for_copy(*job_, size)) {
      made.in_memory.emplace(InMemoryCopy{std::string(size, '\0'), std::move(*lease)});
    } else {
      target.file = std::make_unique<platform::OutputFile>(
          create_working_copy(staged_copy(job_->stem, made.staged_number)));
    }
  } catch (...) {
    target.failed_creating = true;
    target.write_failure = std::current_exception();
    target.write_failure_at = 0;
    throw;
  }
}

void SevenZipCopies::piece_done(const MemberPiece& piece) {
  {
    const std::lock_guard lock(mutex_);
    if (!copied(piece.entry)) return;
    head(piece.entry).pieces.push_back(piece);
    tell(piece.entry);
  }
  finish_told();
}

void SevenZipCopies::part_ended(std::size_t part, std::optional<PartFailure> failure, std::exception_ptr stopped) {
  {
    const std::lock_guard lock(mutex_);
    progress_[part].failure = std::move(failure);
    stopped_[part] = std::move(stopped);
    tell_dependents(part, archive_.parts[part].offset + archive_.parts[part].size);
  }
  finish_told();
}

// The parts no decoder claimed end with `stopped`, and so do the reads
// that needed them.
void SevenZipCopies::abandon(const std::exception_ptr& stopped) noexcept {
  try {
    {
      const std::lock_guard lock(mutex_);
      for (; next_ < queue_.size(); ++next_) {
        stopped_[queue_[next_]] = stopped;
        tell_dependents(queue_[next_], archive_.parts[queue_[next_]].offset + archive_.parts[queue_[next_]].size);
      }
    }
    finish_told();
  } catch (...) {
    end_unfinished(stopped);
  }
}

// Under the lock: tells the reads that need `part` of the members that
// begin before `before`, whose outcome may now be known.
void SevenZipCopies::tell_dependents(std::size_t part, std::uint64_t before) {
  const SevenZipFolderLayout& folder = archive_.folders[archive_.parts[part].folder];
  const std::uint64_t from = window_start(archive_.parts[part].offset);
  auto member = std::partition_point(folder.members.begin(), folder.members.end(),
                                     [&](std::size_t entry) { return end_of(archive_.members[entry]) <= from; });
  for (; member != folder.members.end() && archive_.members[*member].offset < before; ++member) {
    if (copied(*member)) tell(*member);
  }
}

// Under the lock. A read whose parts have all ended, one of them stopped by
// what stops the work, ends with that; a read whose outcome cannot be told
// for want of memory ends with that.
void SevenZipCopies::tell(std::size_t entry) {
  Target& first = head(entry);
  if (first.told) return;
  try {
    if (const std::optional<ReadOutcome> read = read_outcome(archive_, entry, progress_, first.pieces)) {
      std::exception_ptr failure;
      if (read->failure) failure = std::make_exception_ptr(std::runtime_error(*read->failure));
      told_.push_back(Told{entry, read->delivered, failure, false});
    } else if (const std::exception_ptr stopped = stopped_in(parts_read(archive_, entry))) {
      told_.push_back(Told{entry, 0, stopped, true});
    } else {
      return;
    }
  } catch (...) {
    told_.push_back(Told{entry, 0, std::current_exception(), true});
  }
  first.told = true;
}

// Under the lock: what stopped a part of `span` once all have ended.
std::exception_ptr SevenZipCopies::stopped_in(const PartSpan& span) const {
  std::exception_ptr stopped;
  for (std::size_t part = span.first; part <= span.last; ++part) {
    const bool ended = stopped_[part] || progress_[part].failure || progress_[part].delivered >= decode_until_[part];
    if (!ended) return nullptr;
    if (!stopped) stopped = stopped_[part];
  }
  return stopped;
}

// Outside the lock: the copies of the reads told take their outcome. The
// outcomes taken stay where they are while others are told after them.
void SevenZipCopies::finish_told() {
  std::size_t from = 0, to = 0;
  {
    const std::lock_guard lock(mutex_);
    from = std::exchange(told_taken_, told_.size());
    to = told_taken_;
  }
  for (std::size_t one = from; one < to; ++one) {
    const Told& told = told_[one];
    for (std::size_t copy = first_copy_[told.entry]; copy != NO_COPY; copy = targets_[copy].next_same) {
      finish(copy, told);
    }
  }
  if (to > from) job_->work.tasks.pool().wake_waiting();
}

void SevenZipCopies::finish(std::size_t copy, const Told& told) {
  std::exception_ptr failure;
  try {
    failure = failure_of(copy, told);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) return copies_[copy].step.done->set_value();
  copies_[copy].step.copy->in_memory.reset();
  copies_[copy].step.done->set_exception(failure);
}

// What fails the copy, the copy taken whole from its stripe: what stopped
// the work; a copy that could not be made (it is made now if no byte came);
// the earlier of the disk's failure and the read's; a staging file that
// does not close.
std::exception_ptr SevenZipCopies::failure_of(std::size_t copy, const Told& told) {
  std::unique_ptr<platform::OutputFile> file;
  {
    const std::lock_guard lock(stripe(copy));
    Target& target = targets_[copy];
    target.finished = true;
    if (told.stopped) return told.failure;
    try {
      create(copy);
    } catch (...) {
    }
    if (target.failed_creating) return target.write_failure;
    if (target.write_failure && target.write_failure_at < told.delivered) return target.write_failure;
    file = std::move(target.file);
  }
  if (told.failure) return told.failure;
  if (file) finish_working_copy(*file);
  return nullptr;
}

// Ends the steps not yet fulfilled with `reason`: the walk would wait for
// them.
void SevenZipCopies::end_unfinished(const std::exception_ptr& reason) noexcept {
  for (std::size_t copy = 0; copy < copies_.size(); ++copy) {
    const std::lock_guard lock(stripe(copy));
    if (copy < targets_.size() && targets_[copy].finished) continue;
    if (copy < targets_.size()) targets_[copy].finished = true;
    try {
      copies_[copy].step.done->set_exception(reason);
    } catch (const std::future_error&) {
    }
  }
}

}  // namespace

FurtherDecoders::FurtherDecoders(std::uint64_t usable_memory)
    : usable_memory(usable_memory), budget(further_decoders_memory(usable_memory)) {}

void copy_by_parts(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, std::vector<MemberCopy>& members) {
  if (members.empty()) return;
  std::shared_ptr<SevenZipCopies> copies;
  try {
    copies = std::make_shared<SevenZipCopies>(job, archive);
  } catch (...) {
    end_copies(members, std::current_exception());
    throw;
  }
  copies->start(members);
}
