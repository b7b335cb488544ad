// A ZIP archive written front to back, its members compressed on every
// worker at once: the blocks of a big member, and many small members side
// by side (deflate_blocks.h). Members go in whole, in the order they were
// added, each header rewritten with its CRC and sizes once its data is out;
// the caller hears of each member on its own thread once it is in the file.
// The archive is finished on every way out: after a failure or Ctrl+C it
// holds exactly the members completely written, and stays readable.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/worker_pool.h"
#include "zip/deflate_blocks.h"
#include "zip/member_source.h"
#include "zip/records.h"
#include "zip/source_batches.h"

namespace zip {

// What the caller hears about one member, always on the thread that adds
// members, from inside add_*() or close().
struct MemberNotices {
  // The member is completely in the file.
  std::function<void()> written;
  // Another block of the member's data is in the file: `done` of `total`
  // uncompressed bytes.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// One member for add_sources(): how its source is made, on a worker, and
// what the caller hears of it.
struct MemberToAdd {
  SourceMaker make_source;  // safe to run beside other members' makers
  MemberNotices notices;
};

class Writer {
 public:
  // Creates the archive file at `path` (an existing file there is emptied),
  // to be compressed on `pool`. The archive's bytes do not depend on the
  // pool's size.
  Writer(const std::filesystem::path& path, WorkerPool& pool);
  // Finishes the archive if close() has not. Members still queued are
  // written first, unless Ctrl+C has come or writing has failed; then only
  // the complete ones are kept. Errors are dropped here, since this runs
  // while a failure or an interrupt is already on its way.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Queues a member holding `bytes`, stamped with local time `when`.
  void add_bytes(std::string_view name, std::string_view bytes, std::time_t when, MemberNotices notices = {});

  // Queues a member holding the file at `source`, stamped with its
  // modification time and read piece by piece. For tests and fuzz targets.
  // A source that cannot be used (missing, not a regular file, a time stamp
  // outside 1980 to 2107) throws once the members before it are written;
  // the writer stays usable. Any add_*() may also throw an earlier member's
  // failure, once the members before that one are in the file.
  void add_file(std::string_view name, const std::filesystem::path& source, MemberNotices notices = {});

  // Queues the member that `make_source` makes (file_member_source(), its
  // blocks perhaps compressed beforehand), failing as add_file() does when
  // it throws. For tests and fuzz targets.
  void add_source(const std::function<MemberSource()>& make_source, MemberNotices notices = {});

  // Queues the members that `next` gives, in its order, until it gives none,
  // as add_source() would one by one; but their sources are made on the
  // workers, a batch at a time and a few batches ahead, with the only block of
  // each small member (source_batches.h). When a source cannot be made, its
  // failure is thrown once the members before it are written; the members after
  // it are dropped, and the writer stays usable.
  void add_sources(const std::function<std::optional<MemberToAdd>()>& next);

  // Writes every queued member, then the central directory and the end
  // record; throws when any of it fails.
  void close();

 private:
  // A member added and not yet completely in the file.
  struct Pending {
    std::shared_ptr<const MemberSource> source;
    std::optional<DeflatedBlock> block;  // its only block, made already
    MemberNotices notices;
    EntryHeader header;           // as far as written
    std::uint64_t blocks = 0;      // in all
    std::uint64_t posted = 0;      // handed to the workers
    std::uint64_t written = 0;     // in the file
  };

  void add_member(MemberSource source, MemberNotices notices, std::optional<DeflatedBlock> block = std::nullopt);
  bool add_next(SourceBatches& batches, const std::function<std::optional<MemberToAdd>()>& next,
                std::deque<MemberNotices>& notices);
  void queue_made(std::vector<MadeSource> made, std::deque<MemberNotices>& notices);
  void queue_checked(const std::function<MemberSource()>& make_source, MemberNotices notices);
  void post_blocks();
  void write_next_block();
  void write_ready_blocks();
  void write_out(std::string_view bytes);
  void finish_member();
  void write_queued();
  void drop_unfinished();
  void keep_directory_entry(std::string entry);
  void write_directory();
  template <typename Step>
  void guarded(Step step);

  std::filesystem::path path_;
  platform::OutputFile file_;
  std::uint64_t end_ = 0;              // bytes in the file
  std::vector<std::string> directory_;  // the entries of the members in the file, in order
  std::uint64_t finished_ = 0;          // members in the file
  std::deque<Pending> pending_;
  WorkerPool& pool_;
  BlockEncoders encoders_;
  OrderedTasks<DeflatedBlock> blocks_;  // after encoders_, so that its tasks end first
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace zip
