#include "output/compression_ahead.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <numeric>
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

// The uncompressed size of block `index` of a copy of `size` bytes.
std::uint64_t block_size(std::uint64_t size, std::uint64_t index) {
  return std::min<std::uint64_t>(zip::DEFLATE_BLOCK_SIZE, size - index * zip::DEFLATE_BLOCK_SIZE);
}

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
    Member& member = new_member(path_key(copy));
    offers_.add({copy, &member, offered_ - 1}, item_cost(size));
  } catch (...) {
    // a record made stays incomplete
  }
}

// Made on a worker, which the others may be doing for theirs meanwhile.
CompressionAhead::Block* CompressionAhead::more_blocks_of(std::size_t order, std::uint64_t count) {
  auto blocks = std::make_unique<Block[]>(count - 1);
  const std::lock_guard lock(more_blocks_mutex_);
  return more_blocks_.emplace(order, std::move(blocks)).first->second.get();
}

// The key goes in first, so that a record is made only with its key.
CompressionAhead::Member& CompressionAhead::new_member(std::uint64_t key) {
  keys_.push_back(key);
  try {
    if (offered_ % MEMBERS_PER_CHUNK == 0) members_.push_back(std::make_unique<Member[]>(MEMBERS_PER_CHUNK));
  } catch (...) {
    keys_.pop_back();
    throw;
  }
  return member_at(offered_++);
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
    member.left = static_cast<std::uint32_t>(count);
    if (count == 1) return compress_block(copy, source, member, nullptr, 0);
    Block* const more = more_blocks_of(order, count);
    const std::uint64_t block_cost = task_cost(zip::DEFLATE_BLOCK_SIZE);
    for (std::uint64_t index = 0; index < count; ++index) {
      post([this, copy, source, &member, more, index] { compress_block(copy, source, member, more, index); }, order,
           block_cost);
    }
  } catch (...) {
    // left to step 4
  }
}

// The last block in checks that the copy is still the one it began with.
void CompressionAhead::compress_block(const fs::path& copy, const std::shared_ptr<const zip::MemberSource>& source,
                                      Member& member, Block* more, std::uint64_t index) {
  if (pack_failed_.load()) return;
  try {
    const zip::DeflatedBlock block = zip::deflate_member_block(*encoders_, *source, index);
    if (block.size != block_size(member.stamp.size, index)) return;
    const std::optional<std::uint64_t> offset = append(block.data);
    if (!offset) return;
    (index == 0 ? member.first : more[index - 1]) = {*offset, static_cast<std::uint32_t>(block.data.size()),
                                                     block.crc32};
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
  index_members();
  if (!pack_ || pack_failed_.load()) return;
  try {
    pack_->close();
    pack_.reset();
    pack_in_ = file_byte_source(pack_path_);
  } catch (...) {
    drop_pack();
  }
}

// Orders the records by key and tells those that share one; without the
// memory for it, no record is found and every copy goes to step 4.
void CompressionAhead::index_members() noexcept {
  try {
    chunk_taken_.resize(members_.size());
    by_key_.resize(offered_);
  } catch (...) {
    by_key_.clear();
    return;
  }
  std::iota(by_key_.begin(), by_key_.end(), 0u);
  std::sort(by_key_.begin(), by_key_.end(), [this](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
  for (std::size_t i = 1; i < by_key_.size(); ++i) {
    if (keys_[by_key_[i]] != keys_[by_key_[i - 1]]) continue;
    member_at(by_key_[i]).alone = member_at(by_key_[i - 1]).alone = false;
  }
}

// Counts record `number` as taken, and lets its chunk and its further
// blocks go once nothing in them is asked for again.
void CompressionAhead::forget_taken(std::size_t number) {
  const std::size_t chunk = number / MEMBERS_PER_CHUNK;
  const std::size_t in_chunk = std::min(MEMBERS_PER_CHUNK, offered_ - chunk * MEMBERS_PER_CHUNK);
  if (++chunk_taken_[chunk] == in_chunk) members_[chunk].reset();
  const std::lock_guard lock(more_blocks_mutex_);
  more_blocks_.erase(number);
}

zip::MemberSource CompressionAhead::member_source(std::string_view name, const fs::path& copy) {
  zip::MemberSource source = zip::file_member_source(name, copy);
  const std::uint64_t size = source.header.uncompressed_size;
  std::optional<std::vector<Block>> blocks = take_blocks(copy, size);
  if (!blocks) return source;
  source.precompressed = [pack = pack_in_, blocks = std::move(*blocks), size](std::uint64_t index) {
    const Block& kept = blocks.at(index);
    zip::DeflatedBlock block;
    block.data.resize(kept.length);
    pack.read_exactly(kept.offset, block.data.data(), block.data.size());
    block.crc32 = kept.crc32;
    block.size = block_size(size, index);
    return block;
  };
  return source;
}

// The blocks of `copy` in the pack, when it is the copy that was
// compressed: the same file, size and time of last writing, and `size`
// bytes as its source found. Its record is then taken, so that a second
// call finds nothing.
std::optional<std::vector<CompressionAhead::Block>> CompressionAhead::take_blocks(const fs::path& copy,
                                                                                  std::uint64_t size) {
  const std::uint64_t key = path_key(copy);
  std::vector<Block> blocks;
  platform::FileStamp stamp;
  {
    const std::lock_guard lock(members_mutex_);
    const auto found = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                                        [this](std::uint32_t number, std::uint64_t wanted) {
                                          return keys_[number] < wanted;
                                        });
    if (found == by_key_.end() || keys_[*found] != key || !members_[*found / MEMBERS_PER_CHUNK]) return std::nullopt;
    Member& member = member_at(*found);
    if (member.taken) return std::nullopt;
    member.taken = true;
    const bool usable = pack_in_.file && member.complete.load() && member.alone;
    if (usable) {
      blocks.push_back(member.first);
      if (const std::uint64_t count = zip::deflate_block_count(member.stamp.size); count > 1) {
        const std::lock_guard more_lock(more_blocks_mutex_);
        const Block* more = more_blocks_.at(*found).get();
        blocks.insert(blocks.end(), more, more + (count - 1));
      }
      stamp = member.stamp;
    }
    forget_taken(*found);
    if (!usable) return std::nullopt;
  }
  const std::optional<platform::FileStamp> now = stamp_now(copy);
  if (!now || *now != stamp || now->size != size) return std::nullopt;
  return blocks;
}
