#include "output/compression_ahead.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/path_text.h"
#include "zip/deflate_blocks.h"
#include "zip/member_pieces.h"

namespace fs = std::filesystem;

namespace {

// Tasks queued ahead at most; a copy offered beyond them is left to step 4.
// A queued task holds a few dozen bytes, so this bounds the memory of the
// queue (a copy of many pieces may pass it once by its own pieces).
constexpr std::size_t MOST_QUEUED_TASKS = 4096;

// The key of the record of the copy at `path`.
std::uint64_t path_key(const fs::path& path) { return std::hash<fs::path::string_type>{}(path.native()); }

// The copy's stamp now; nothing when it cannot be read.
std::optional<platform::FileStamp> stamp_now(const fs::path& copy) {
  std::error_code error;
  const platform::FileStamp stamp = platform::file_stamp(copy, error);
  if (error) return std::nullopt;
  return stamp;
}

}  // namespace

CompressionAhead::CompressionAhead(fs::path folder, WorkerPool& pool)
    : folder_(std::move(folder)),
      pack_path_(folder_ / "members.pack"),
      offers_([this](std::vector<Offered> batch, std::uint64_t cost) { post_batch(std::move(batch), cost); }),
      tasks_(pool) {}

// The pack's folder is made with the first copy, on the walk's thread, so
// that what the working folder holds at a question never depends on how far
// the workers have come. A copy that cannot be queued (no memory for it) is
// left to step 4, like one offered beyond the bound.
void CompressionAhead::offer(const fs::path& copy, std::uint64_t size) {
  if (stopped_ || pack_failed_.load() || queued_.load() + offers_.size() >= MOST_QUEUED_TASKS) return;
  try {
    if (offered_ == 0) platform::create_directories(folder_);
    const auto [entry, made] = members_.try_emplace(path_key(copy));
    if (!made) {
      entry->second.alone = false;
      return;
    }
    offers_.add({copy, &entry->second, offered_++}, task_cost(size));
  } catch (...) {
    members_.erase(path_key(copy));
  }
}

void CompressionAhead::offers_done() {
  if (!stopped_ && !pack_failed_.load()) offers_.flush();
}

// One task starts every copy of the batch, in their order; the batch's
// priority is that of its first copy.
void CompressionAhead::post_batch(std::vector<Offered> batch, std::uint64_t cost) {
  const std::size_t order = batch.front().order;
  queued_ += batch.size();
  auto shared = std::make_shared<std::vector<Offered>>(std::move(batch));
  tasks_.post(
      [this, shared] {
        for (const Offered& offered : *shared) {
          --queued_;
          start(offered.copy, *offered.member, offered.order);
        }
      },
      Priority(order, Lane::ahead), cost);
}

// Earlier copies first: every task of a copy has its offer's place as its
// order. A copy still queued at stop() is compressed in step 4.
void CompressionAhead::post(std::function<void()> task, std::size_t order, std::uint64_t cost) {
  ++queued_;
  tasks_.post(
      [this, task = std::move(task)] {
        --queued_;
        task();
      },
      Priority(order, Lane::ahead), cost);
}

// Tasks throw nothing: a copy whose compression fails stays incomplete.
void CompressionAhead::start(const fs::path& copy, Member& member, std::size_t order) {
  try {
    const std::optional<platform::FileStamp> before = stamp_now(copy);
    if (!before) return;
    auto source = std::make_shared<const MemberSource>(file_member_source("", copy));
    if (source->record.uncompressed_size != before->size) return;
    const std::uint64_t count = member_piece_count(before->size);
    member.stamp = *before;
    member.pieces.more.resize(count - 1);
    member.left = count;
    const std::uint64_t piece_cost = task_cost(std::min<std::uint64_t>(before->size, DEFLATE_BLOCK_SIZE));
    for (std::uint64_t index = 0; index < count; ++index) {
      post([this, copy, source, &member, index] { compress_piece(copy, source, member, index); }, order, piece_cost);
    }
  } catch (...) {
    // left to step 4
  }
}

// The last piece in checks that the copy is still the one it began with.
void CompressionAhead::compress_piece(const fs::path& copy, const std::shared_ptr<const MemberSource>& source,
                                      Member& member, std::uint64_t index) {
  if (pack_failed_.load()) return;
  try {
    const DeflatedBlock piece = deflate_member_piece(*encoders_, *source, index);
    const std::optional<std::uint64_t> offset = append(piece.data);
    if (!offset) return;
    member.pieces.at(index) = {*offset, piece.data.size(), piece.crc32, piece.size};
    if (--member.left != 0) return;
    const std::optional<platform::FileStamp> after = stamp_now(copy);
    if (after && *after == member.stamp) member.complete = true;
  } catch (...) {
    // left to step 4
  }
}

// Where `bytes` went in the pack; nothing once the pack has failed.
std::optional<std::uint64_t> CompressionAhead::append(std::string_view bytes) {
  const std::lock_guard lock(pack_mutex_);
  if (pack_failed_.load()) return std::nullopt;
  try {
    if (!pack_) pack_.emplace(pack_path_);
    pack_->write(bytes);
  } catch (...) {
    drop_pack();
    return std::nullopt;
  }
  const std::uint64_t offset = pack_end_;
  pack_end_ += bytes.size();
  return offset;
}

// A pack that failed is gone, giving its room back; no copy is taken from
// it. Called with pack_mutex_ held, or once the threads have stopped.
void CompressionAhead::drop_pack() {
  pack_failed_ = true;
  pack_.reset();
  std::error_code ignored;
  platform::remove(pack_path_, ignored);
}

void CompressionAhead::stop() {
  stopped_ = true;
  tasks_.end();
  encoders_.reset();
  if (!pack_ || pack_failed_.load()) return;
  try {
    pack_->close();
    pack_.reset();
    pack_in_ = std::make_shared<const platform::InputFile>(pack_path_);
  } catch (...) {
    drop_pack();
  }
}

MemberSource CompressionAhead::member_source(std::string_view name, const fs::path& copy) {
  MemberSource source = file_member_source(name, copy);
  std::optional<Pieces> pieces = take_pieces(copy, source.record.uncompressed_size);
  if (!pieces) return source;
  source.made_ahead = [pack = pack_in_, pieces = std::move(*pieces), path = pack_path_](std::uint64_t index) {
    const Piece& piece = pieces.at(index);
    DeflatedBlock block;
    block.data.resize(piece.length);
    if (pack->read_up_to(piece.offset, block.data.data(), block.data.size()) != block.data.size()) {
      throw std::runtime_error("the working folder's '" + path_text(path) + "' became shorter while it was read");
    }
    block.crc32 = piece.crc32;
    block.size = piece.size;
    return block;
  };
  return source;
}

// The pieces of `copy` in the pack, when it is the copy that was
// compressed: the same file, size and time of last writing, and `size`
// bytes as its source found. What was kept of it goes, so that a second
// call finds nothing.
std::optional<CompressionAhead::Pieces> CompressionAhead::take_pieces(const fs::path& copy, std::uint64_t size) {
  std::optional<Pieces> pieces;
  platform::FileStamp stamp;
  {
    const std::lock_guard lock(members_mutex_);
    const auto found = members_.find(path_key(copy));
    if (found == members_.end()) return std::nullopt;
    const Member& member = found->second;
    if (pack_in_ && member.complete.load() && member.alone) {
      pieces = member.pieces;
      stamp = member.stamp;
    }
    members_.erase(found);
  }
  if (!pieces) return std::nullopt;
  const std::optional<platform::FileStamp> now = stamp_now(copy);
  if (!now || *now != stamp || now->size != size) return std::nullopt;
  return pieces;
}
