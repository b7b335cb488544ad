#include "output/compression_ahead.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "zip/deflate_blocks.h"
#include "zip/member_blocks.h"

namespace fs = std::filesystem;

namespace {

// Tasks queued ahead at most; a copy offered beyond them is left to step 4.
// A queued task holds a few dozen bytes, so this bounds the memory of the
// queue (a copy of many blocks may pass it once by its own blocks).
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
    offers_.add({copy, &entry->second, offered_++}, item_cost(size));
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

// Tasks throw nothing: a copy whose compression fails stays incomplete. A
// copy of one block is compressed here, by the batch's task: a task for
// each tiny copy would cost the pool more than its compression.
void CompressionAhead::start(const fs::path& copy, Member& member, std::size_t order) {
  try {
    const std::optional<platform::FileStamp> before = stamp_now(copy);
    if (!before) return;
    auto source = std::make_shared<const zip::MemberSource>(zip::file_member_source("", copy));
    if (source->header.uncompressed_size != before->size) return;
    const std::uint64_t count = zip::deflate_block_count(before->size);
    member.stamp = *before;
    member.blocks.more.resize(count - 1);
    member.left = count;
    if (count == 1) return compress_block(copy, source, member, 0);
    const std::uint64_t block_cost = task_cost(zip::DEFLATE_BLOCK_SIZE);
    for (std::uint64_t index = 0; index < count; ++index) {
      post([this, copy, source, &member, index] { compress_block(copy, source, member, index); }, order, block_cost);
    }
  } catch (...) {
    // left to step 4
  }
}

// The last block in checks that the copy is still the one it began with.
void CompressionAhead::compress_block(const fs::path& copy, const std::shared_ptr<const zip::MemberSource>& source,
                                      Member& member, std::uint64_t index) {
  if (pack_failed_.load()) return;
  try {
    const zip::DeflatedBlock block = zip::deflate_member_block(*encoders_, *source, index);
    const std::optional<std::uint64_t> offset = append(block.data);
    if (!offset) return;
    member.blocks.at(index) = {*offset, block.data.size(), block.crc32, block.size};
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
    pack_in_ = file_byte_source(pack_path_);
  } catch (...) {
    drop_pack();
  }
}

zip::MemberSource CompressionAhead::member_source(std::string_view name, const fs::path& copy) {
  zip::MemberSource source = zip::file_member_source(name, copy);
  std::optional<Blocks> blocks = take_blocks(copy, source.header.uncompressed_size);
  if (!blocks) return source;
  source.precompressed = [pack = pack_in_, blocks = std::move(*blocks)](std::uint64_t index) {
    const Block& kept = blocks.at(index);
    zip::DeflatedBlock block;
    block.data.resize(kept.length);
    pack.read_exactly(kept.offset, block.data.data(), block.data.size());
    block.crc32 = kept.crc32;
    block.size = kept.size;
    return block;
  };
  return source;
}

// The blocks of `copy` in the pack, when it is the copy that was
// compressed: the same file, size and time of last writing, and `size`
// bytes as its source found. What was kept of it goes, so that a second
// call finds nothing.
std::optional<CompressionAhead::Blocks> CompressionAhead::take_blocks(const fs::path& copy, std::uint64_t size) {
  std::optional<Blocks> blocks;
  platform::FileStamp stamp;
  {
    const std::lock_guard lock(members_mutex_);
    const auto found = members_.find(path_key(copy));
    if (found == members_.end()) return std::nullopt;
    const Member& member = found->second;
    if (pack_in_.file && member.complete.load() && member.alone) {
      blocks = member.blocks;
      stamp = member.stamp;
    }
    members_.erase(found);
  }
  if (!blocks) return std::nullopt;
  const std::optional<platform::FileStamp> now = stamp_now(copy);
  if (!now || *now != stamp || now->size != size) return std::nullopt;
  return blocks;
}
