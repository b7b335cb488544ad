// Additional files compressed while the mods are still being collected, on
// the CPUs the walk leaves idle, into the Deflate blocks step 4 writes into
// data3.pak by the writer's own rule (zip/member_blocks.h).
//
// A copy's blocks go into one pack file in the working folder's own folder
// (own_folder_path()), and step 4 takes them only when the copy is still the
// one compressed (the same file, size and time of last writing), since a
// player may change a copy while a question waits. Whatever fails here only
// leaves copies to step 4; data3.pak holds the same bytes either way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/batcher.h"
#include "common/byte_source.h"
#include "common/platform.h"
#include "common/platform_files.h"
#include "common/worker_pool.h"
#include "zip/deflate_blocks.h"
#include "zip/member_source.h"

class CompressionAhead {
 public:
  // Keeps its pack in the folder `folder` (made when the first copy is
  // offered), compressing on `pool` after the walk's work.
  CompressionAhead(std::filesystem::path folder, WorkerPool& pool);
  // Ends its tasks; the pack goes with the working folder.
  ~CompressionAhead() = default;
  CompressionAhead(const CompressionAhead&) = delete;
  CompressionAhead& operator=(const CompressionAhead&) = delete;

  // Queues the working copy at `copy`, of about `size` bytes, for
  // compression, unless too many wait already or the pack has failed. Called
  // on the walk's thread. Copies go to the workers in batches worth a thread
  // (common/batcher.h); a batch that no free thread takes before stop() is
  // compressed in step 4.
  void offer(const std::filesystem::path& copy, std::uint64_t size);

  // Hands on the copies offered and not handed on yet: called when the walk
  // has offered its last copy, so that the last batch is compressed too.
  void offers_done();

  // Stops compressing: what is queued is dropped, what runs finishes (one
  // block per thread), and the pack is closed for writing.
  void stop();

  // After stop(): member `name` holding the working copy at `copy`, as
  // zip::file_member_source() makes it (and fails), its blocks read from
  // the pack when the copy is the one compressed. Asked once per copy: what was kept
  // of its compression goes to the source made, and a second call finds
  // none (the copy is compressed then). Any number of threads ask at once.
  zip::MemberSource member_source(std::string_view name, const std::filesystem::path& copy);

 private:
  // A block's uncompressed size follows from its copy's and its place
  // (block_size()).
  struct Block {
    std::uint64_t offset = 0;  // in the pack
    std::uint32_t length = 0;  // compressed bytes, a little above a Deflate block's at most
    std::uint32_t crc32 = 0;
  };
  // What is kept of one copy's compression, in 56 bytes beside its key: a
  // mod may offer a million copies. Most copies are one block, which is
  // kept in place, so that a small copy costs the workers no allocation
  // that outlives its task; the blocks after the first are in more_blocks_.
  struct Member {
    platform::FileStamp stamp;  // when its compression began
    Block first;
    std::atomic<std::uint32_t> left{0};  // blocks not in the pack yet
    std::atomic<bool> complete{false};   // every block in, and the copy unchanged meanwhile
    bool alone = true;   // no other copy's path has its key; told by stop()
    bool taken = false;  // member_source() has had it; under members_mutex_
  };

  struct Offered {
    std::filesystem::path copy;
    Member* member;
    std::size_t order = 0;
  };

  void post_batch(std::vector<Offered> batch, std::uint64_t cost);
  void start(const std::filesystem::path& copy, Member& member, std::size_t order);
  void compress_block(const std::filesystem::path& copy, const std::shared_ptr<const zip::MemberSource>& source,
                      Member& member, Block* more, std::uint64_t index);
  std::optional<std::uint64_t> append(std::string_view bytes);
  void post(std::function<void()> task, std::size_t order, std::uint64_t cost);
  void drop_pack();

  Member& new_member(std::uint64_t key);
  void forget_taken(std::size_t number);
  Block* more_blocks_of(std::size_t order, std::uint64_t count);
  Member& member_at(std::size_t number) { return members_[number / MEMBERS_PER_CHUNK][number % MEMBERS_PER_CHUNK]; }
  void index_members() noexcept;
  std::optional<std::vector<Block>> take_blocks(const std::filesystem::path& copy, std::uint64_t size);

  const std::filesystem::path folder_;
  const std::filesystem::path pack_path_;

  // The records in offer order, in chunks that never move, so that the
  // workers keep plain pointers to theirs; made by the walk's thread alone.
  // Each is found by its key, a hash of the copy's path, which costs far
  // less than the path: two paths of one hash both go to step 4
  // (Member::alone), and a path that was never offered and finds another
  // one's record fails the check of its file's identity. After stop(),
  // guarded by members_mutex_; a chunk whose records have all been taken
  // goes, so that step 4 gives back what it no longer needs as it writes.
  static constexpr std::size_t MEMBERS_PER_CHUNK = 4096;
  std::vector<std::unique_ptr<Member[]>> members_;
  std::deque<std::uint64_t> keys_;         // of the records, in offer order
  std::vector<std::uint32_t> by_key_;      // the records' numbers in the order of their keys, made by stop()
  std::vector<std::uint32_t> chunk_taken_;  // of each chunk, the records taken, made by stop()
  std::mutex members_mutex_;
  // The blocks after the first of each copy of several, by its record's
  // number, added by the workers that start them; never moved once made.
  std::unordered_map<std::size_t, std::unique_ptr<Block[]>> more_blocks_;
  std::mutex more_blocks_mutex_;
  std::atomic<std::size_t> queued_{0};  // copies and blocks posted and not begun
  std::size_t offered_ = 0;
  Batcher<Offered> offers_;  // offered and not handed on yet; walk's thread only
  bool stopped_ = false;
  ByteSource pack_in_;  // after stop(), once the pack is written

  std::mutex pack_mutex_;  // guards the three below
  std::optional<platform::OutputFile> pack_;
  std::uint64_t pack_end_ = 0;
  std::atomic<bool> pack_failed_{false};

  // The workers' encoders (the same rule as the writer's, not its pool),
  // made as they are needed and freed by stop(), so that step 4 holds only
  // the writer's.
  std::optional<zip::BlockEncoders> encoders_{std::in_place};

  TaskGroup tasks_;  // last, so that its tasks end before the rest goes
};
