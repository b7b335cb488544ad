#include "zip/writer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "zip/member_pieces.h"

namespace {

// Enough blocks queued for every worker to find the next one waiting while
// the writing thread takes the finished ones; few enough that memory does
// not grow with a member's size.
constexpr std::size_t BLOCKS_IN_FLIGHT_PER_WORKER = 2;

// Piece `index` of the member: as it was compressed ahead, if it was, or
// compressed now; runs on a worker.
DeflatedBlock member_piece(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index) {
  return source.made_ahead ? source.made_ahead(index) : deflate_member_piece(encoders, source, index);
}

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path, std::size_t workers)
    : path_(path), file_(path), pool_(workers), blocks_(pool_, BLOCKS_IN_FLIGHT_PER_WORKER * pool_.size()) {}

ZipWriter::~ZipWriter() {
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

void ZipWriter::add_bytes(std::string_view name, std::string_view bytes, std::time_t when, MemberNotices notices) {
  queue_checked([&] { return bytes_member_source(name, bytes, when); }, std::move(notices));
}

void ZipWriter::add_file(std::string_view name, const std::filesystem::path& source, MemberNotices notices) {
  queue_checked([&] { return file_member_source(name, source); }, std::move(notices));
}

void ZipWriter::add_source(const std::function<MemberSource()>& make_source, MemberNotices notices) {
  queue_checked(make_source, std::move(notices));
}

void ZipWriter::close() {
  guarded([this] {
    write_queued();
    write_directory();
    file_.close();
  });
  closed_ = true;
}

// A source that cannot be made is this member's own failure: the members
// before it still go into the file, in their order, before it is reported.
void ZipWriter::queue_checked(const std::function<MemberSource()>& make_source, MemberNotices notices) {
  guarded([] { throw_if_interrupted(); });
  std::optional<MemberSource> source;
  try {
    source = make_source();
  } catch (...) {
    guarded([this] { write_queued(); });
    throw;
  }
  guarded([&] { queue(std::move(*source), std::move(notices)); });
}

// Hands all blocks of the new member to the workers, writing finished
// blocks whenever the window is full.
void ZipWriter::queue(MemberSource source, MemberNotices notices) {
  Pending member;
  member.record = source.record;
  member.blocks = member_piece_count(source.record.uncompressed_size);
  member.source = std::make_shared<const MemberSource>(std::move(source));
  member.notices = std::move(notices);
  pending_.push_back(std::move(member));
  while (pending_.back().submitted < pending_.back().blocks) {
    if (blocks_.full()) write_next_block();
    submit_blocks();
  }
  write_ready_blocks();
}

void ZipWriter::submit_blocks() {
  for (Pending& member : pending_) {
    for (; member.submitted < member.blocks; ++member.submitted) {
      if (blocks_.full()) return;
      const std::uint64_t left = member.record.uncompressed_size - member.submitted * DEFLATE_BLOCK_SIZE;
      blocks_.submit([this, source = member.source, index = member.submitted] {
        return member_piece(encoders_, *source, index);
      }, 0, task_cost(std::min<std::uint64_t>(left, DEFLATE_BLOCK_SIZE)));
    }
  }
}

// Results come back in the order the blocks were submitted, so the next
// one belongs to the oldest member not yet complete.
void ZipWriter::write_next_block() {
  const DeflatedBlock block = blocks_.take();
  Pending& member = pending_.front();
  const bool first = member.written == 0;
  if (first) member.record.local_header_offset = end_;
  member.record.crc32 = crc32_after(member.record.crc32, block);
  member.record.compressed_size += block.data.size();
  ++member.written;
  // A one-block member's header is final already; longer ones are
  // rewritten by finish_member().
  if (first) begin_member(member);
  file_.write(block.data);
  end_ += block.data.size();
  const std::uint64_t total = member.record.uncompressed_size;
  if (member.notices.progress) member.notices.progress(std::min(member.written * DEFLATE_BLOCK_SIZE, total), total);
  if (member.written == member.blocks) finish_member();
}

void ZipWriter::write_ready_blocks() {
  while (blocks_.front_ready()) write_next_block();
}

void ZipWriter::begin_member(Pending& member) {
  const std::string header = local_header(member.record);
  file_.write(header);
  end_ += header.size();
}

void ZipWriter::finish_member() {
  Pending& member = pending_.front();
  if (!sizes_fit(member.record)) {
    throw std::runtime_error("the member '" + member.record.name + "' of '" + path_text(path_) +
                             "' grew beyond the sizes its header can hold");
  }
  if (member.blocks > 1) file_.write_at(member.record.local_header_offset, local_header(member.record));
  finished_.push_back(member.record);
  const std::function<void()> written = std::move(member.notices.written);
  pending_.pop_front();
  if (written) written();
}

void ZipWriter::write_queued() {
  while (!pending_.empty()) {
    submit_blocks();
    write_next_block();
  }
}

// Forgets the members not completely written; the one cut short gives its
// place in the file back.
void ZipWriter::drop_unfinished() {
  blocks_.cancel();
  if (!pending_.empty() && pending_.front().written > 0) end_ = pending_.front().record.local_header_offset;
  pending_.clear();
}

void ZipWriter::write_directory() {
  std::string directory;
  for (const MemberRecord& member : finished_) directory += central_directory_entry(member);
  const std::uint64_t directory_size = directory.size();
  directory += end_records(finished_.size(), directory_size, end_);
  file_.write(directory);
  end_ += directory.size();
}

template <typename Step>
void ZipWriter::guarded(Step step) {
  if (failed_) throw std::logic_error("'" + path_text(path_) + "' is written no further after a failure");
  try {
    step();
  } catch (...) {
    failed_ = true;
    throw;
  }
}
