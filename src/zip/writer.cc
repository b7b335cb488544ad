#include "zip/writer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "zip/member_blocks.h"

namespace zip {

namespace {

// The central directory is kept in chunks of about this many bytes.
constexpr std::size_t DIRECTORY_CHUNK = 1 << 20;

}  // namespace

Writer::Writer(const std::filesystem::path& path, WorkerPool& pool)
    : path_(path), file_(path), pool_(pool), blocks_(pool) {}

Writer::~Writer() {
  if (closed_) return;
  try {
    if (!failed_ && !platform::interrupt_requested()) write_queued();
  } catch (...) {
    // what could not be finished is dropped below
  }
  try {
    drop_unfinished();
    file_.truncate(end_);
    write_directory();
    file_.close();
  } catch (...) {
    // the failure already on its way is the one to report
  }
}

void Writer::add_bytes(std::string_view name, std::string_view bytes, std::time_t when, MemberNotices notices) {
  queue_checked([&] { return bytes_member_source(name, bytes, when); }, std::move(notices));
}

void Writer::add_file(std::string_view name, const std::filesystem::path& source, MemberNotices notices) {
  queue_checked([&] { return file_member_source(name, source); }, std::move(notices));
}

void Writer::add_source(const std::function<MemberSource()>& make_source, MemberNotices notices) {
  queue_checked(make_source, std::move(notices));
}

void Writer::close() {
  guarded([this] {
    write_queued();
    write_directory();
    file_.close();
  });
  closed_ = true;
}

void Writer::add_sources(const std::function<std::optional<MemberToAdd>()>& next) {
  guarded([] { throw_if_interrupted(); });
  SourceBatches batches(pool_, encoders_);
  std::deque<MemberNotices> notices;  // of the members in the batches, in their order
  bool more = true;
  for (;;) {
    while (more && !batches.full()) more = add_next(batches, next, notices);
    if (batches.empty()) return;
    std::vector<MadeSource> made;
    guarded([&] { made = batches.take(); });
    queue_made(std::move(made), notices);
  }
}

// Hands the next member of `next` to the batches, keeping its notices here;
// false once `next` has given its last.
bool Writer::add_next(SourceBatches& batches, const std::function<std::optional<MemberToAdd>()>& next,
                         std::deque<MemberNotices>& notices) {
  std::optional<MemberToAdd> member = next();
  if (!member) {
    batches.flush();
    return false;
  }
  notices.push_back(std::move(member->notices));
  batches.add(std::move(member->make_source));
  return true;
}

// The members of one batch, in order; a source that could not be made is
// its member's own failure, as in queue_checked(), and one the batch left
// is made here.
void Writer::queue_made(std::vector<MadeSource> made, std::deque<MemberNotices>& notices) {
  for (MadeSource& member : made) {
    MemberNotices its = std::move(notices.front());
    notices.pop_front();
    if (member.unmade) {
      queue_checked(member.unmade, std::move(its));
      continue;
    }
    if (member.failure) {
      guarded([this] { write_queued(); });
      std::rethrow_exception(member.failure);
    }
    guarded([&] { add_member(std::move(*member.source), std::move(its), std::move(member.block)); });
  }
}

// A source that cannot be made is this member's own failure: the members
// before it still go into the file, in their order, before it is reported.
void Writer::queue_checked(const std::function<MemberSource()>& make_source, MemberNotices notices) {
  guarded([] { throw_if_interrupted(); });
  std::optional<MemberSource> source;
  try {
    source = make_source();
  } catch (...) {
    guarded([this] { write_queued(); });
    throw;
  }
  guarded([&] { add_member(std::move(*source), std::move(notices)); });
}

// Hands all blocks of the new member to the workers, writing finished
// blocks whenever the window is full.
void Writer::add_member(MemberSource source, MemberNotices notices, std::optional<DeflatedBlock> block) {
  Pending member;
  member.block = std::move(block);
  member.header = source.header;
  member.blocks = deflate_block_count(source.header.uncompressed_size);
  member.source = std::make_shared<const MemberSource>(std::move(source));
  member.notices = std::move(notices);
  pending_.push_back(std::move(member));
  while (pending_.back().posted < pending_.back().blocks) {
    if (blocks_.full()) write_next_block();
    post_blocks();
  }
  write_ready_blocks();
}

void Writer::post_blocks() {
  for (Pending& member : pending_) {
    for (; member.posted < member.blocks; ++member.posted) {
      if (blocks_.full()) return;
      if (member.block) {
        blocks_.post_ready(std::move(*member.block));
        member.block.reset();
        continue;
      }
      const std::uint64_t left = member.header.uncompressed_size - member.posted * DEFLATE_BLOCK_SIZE;
      blocks_.post([this, source = member.source, index = member.posted] {
        return member_block(encoders_, *source, index);
      }, {}, task_cost(std::min<std::uint64_t>(left, DEFLATE_BLOCK_SIZE)));
    }
  }
}

// Results come back in the order the blocks were submitted, so the next
// one belongs to the oldest member not yet complete.
void Writer::write_next_block() {
  const DeflatedBlock block = blocks_.take();
  Pending& member = pending_.front();
  const bool first = member.written == 0;
  if (first) member.header.local_header_offset = end_;
  member.header.crc32 = crc32_after(member.header.crc32, block);
  member.header.compressed_size += block.data.size();
  ++member.written;
  // A one-block member's header is final already; longer ones are
  // rewritten by finish_member(). Header and first block go in one write.
  if (first) {
    write_out(local_header(member.header) + block.data);
  } else {
    write_out(block.data);
  }
  const std::uint64_t total = member.header.uncompressed_size;
  if (member.notices.progress) member.notices.progress(std::min(member.written * DEFLATE_BLOCK_SIZE, total), total);
  if (member.written == member.blocks) finish_member();
}

void Writer::write_ready_blocks() {
  while (blocks_.front_ready()) write_next_block();
}

void Writer::write_out(std::string_view bytes) {
  file_.write(bytes);
  end_ += bytes.size();
}

void Writer::finish_member() {
  Pending& member = pending_.front();
  if (!sizes_fit(member.header)) {
    throw std::runtime_error("the member '" + member.header.name + "' of '" + path_text(path_) +
                             "' grew beyond the sizes its header can hold");
  }
  if (member.blocks > 1) file_.write_at(member.header.local_header_offset, local_header(member.header));
  keep_directory_entry(central_directory_entry(member.header));
  const std::function<void()> written = std::move(member.notices.written);
  pending_.pop_front();
  if (written) written();
}

void Writer::write_queued() {
  while (!pending_.empty()) {
    post_blocks();
    write_next_block();
  }
}

// Forgets the members not completely written; the one cut short gives its
// place in the file back.
void Writer::drop_unfinished() {
  blocks_.cancel();
  if (!pending_.empty() && pending_.front().written > 0) end_ = pending_.front().header.local_header_offset;
  pending_.clear();
}

// A member's entry is kept as the bytes it is written as, which take less
// than its record; a new chunk begins once the last one holds
// DIRECTORY_CHUNK bytes, so the directory grows without being copied.
void Writer::keep_directory_entry(std::string entry) {
  if (directory_.empty() || directory_.back().size() >= DIRECTORY_CHUNK) {
    directory_.emplace_back().reserve(DIRECTORY_CHUNK + entry.size());
  }
  directory_.back() += entry;
  ++finished_;
}

void Writer::write_directory() {
  const std::uint64_t directory_offset = end_;
  for (const std::string& chunk : directory_) write_out(chunk);
  write_out(end_records(finished_, end_ - directory_offset, directory_offset));
}

template <typename Step>
void Writer::guarded(Step step) {
  if (failed_) throw std::logic_error("'" + path_text(path_) + "' is written no further after a failure");
  try {
    step();
  } catch (...) {
    failed_ = true;
    throw;
  }
}

}  // namespace zip
