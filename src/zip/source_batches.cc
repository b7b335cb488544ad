#include "zip/source_batches.h"

#include <memory>
#include <utility>

#include "zip/member_blocks.h"

namespace zip {

namespace {

// The source of `make`, or the failure of making it.
MadeSource make_one(const SourceMaker& make) {
  MadeSource made;
  try {
    made.source.emplace(make());
  } catch (...) {
    made.failure = std::current_exception();
  }
  return made;
}

// Makes the only block of `made`'s member when it has one and it fits in
// `room` bytes, which it then takes from; the member's file and whatever
// kept its blocks compressed beforehand are let go then, as nothing reads
// them again.
void make_only_block(BlockEncoders& encoders, MadeSource& made, std::uint64_t& room) {
  const std::uint64_t size = made.source->header.uncompressed_size;
  if (deflate_block_count(size) != 1 || size > room) return;
  try {
    made.block = member_block(encoders, *made.source, 0);
  } catch (...) {
    return;  // read again, and reported, by the writer in its turn
  }
  room -= size;
  made.source->content = ByteSource{};
  made.source->precompressed = nullptr;
}

std::vector<MadeSource> make_batch(BlockEncoders& encoders, std::vector<SourceMaker>& makers) {
  std::vector<MadeSource> batch;
  batch.reserve(makers.size());
  std::uint64_t room = THREAD_WORTH;
  bool file_open = false;  // a source made here holds its file open
  for (SourceMaker& make : makers) {
    if (file_open) {
      batch.emplace_back().unmade = std::move(make);
      continue;
    }
    MadeSource made = make_one(make);
    if (made.source) {
      make_only_block(encoders, made, room);
      file_open = !made.block;
    }
    batch.push_back(std::move(made));
  }
  return batch;
}

}  // namespace

SourceBatches::SourceBatches(WorkerPool& pool, BlockEncoders& encoders)
    : encoders_(encoders),
      batches_(pool),
      gathered_([this](std::vector<SourceMaker> makers, std::uint64_t cost) { post(std::move(makers), cost); }) {}

// A few members are made by the writer's thread as it waits for them, a
// thread's worth get a worker.
void SourceBatches::post(std::vector<SourceMaker> makers, std::uint64_t cost) {
  batches_.post([&encoders = encoders_, makers = std::move(makers)]() mutable { return make_batch(encoders, makers); },
                {}, cost);
}

}  // namespace zip
