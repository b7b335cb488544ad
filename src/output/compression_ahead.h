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
  struct Block {
    std::uint64_t offset = 0;  // in the pack
    std::uint64_t length = 0;  // compressed bytes
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;    // uncompressed bytes
  };
  // A copy's blocks. Most copies are one block, which is kept in place, so
  // that a small copy costs the workers no allocation that outlives its
  // task.
  struct Blocks {
    Block first;
    std::vector<Block> more;  // the blocks after the first
    Block& at(std::uint64_t index) { return index == 0 ? first : more.at(index - 1); }
    const Block& at(std::uint64_t index) const { return index == 0 ? first : more.at(index - 1); }
  };
  // What is kept of one copy's compression.
  struct Member {
    platform::FileStamp stamp;  // when its compression began
    Blocks blocks;
    std::atomic<std::uint64_t> left{0};  // blocks not in the pack yet
    std::atomic<bool> complete{false};   // every block in, and the copy unchanged meanwhile
    bool alone = true;  // no other copy's path has its key; walk's thread only
  };

  struct Offered {
    std::filesystem::path copy;
    Member* member;
    std::size_t order = 0;
  };

  void post_batch(std::vector<Offered> batch, std::uint64_t cost);
  void start(const std::filesystem::path& copy, Member& member, std::size_t order);
  void compress_block(const std::filesystem::path& copy, const std::shared_ptr<const zip::MemberSource>& source,
                      Member& member, std::uint64_t index);
  std::optional<std::uint64_t> append(std::string_view bytes);
  void post(std::function<void()> task, std::size_t order, std::uint64_t cost);
  void drop_pack();

  const std::filesystem::path folder_;
  const std::filesystem::path pack_path_;
  std::optional<Blocks> take_blocks(const std::filesystem::path& copy, std::uint64_t size);

  // By a hash of the copy's path, which costs far less than the path. Two
  // paths of one hash both go to step 4 (Member::alone); a path that was
  // never offered and finds another one's record fails the check of its
  // file's identity. The walk's thread's alone until stop(), then guarded
  // by members_mutex_; an entry is never removed while the workers run,
  // so they keep plain pointers to theirs.
  std::unordered_map<std::uint64_t, Member> members_;
  std::mutex members_mutex_;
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
