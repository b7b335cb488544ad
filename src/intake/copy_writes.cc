#include "intake/copy_writes.h"

#include <utility>

#include "common/chunks.h"
#include "intake/working_copy_file.h"

namespace {

// A batch is a task of its own: few enough copies that the walk soon hears
// of them, enough that its posting costs little beside their writing.
constexpr std::size_t WRITES_PER_BATCH = 32;
// Batches handed over and not taken back, for each worker: enough to keep
// every worker busy while the walk creates the next ones.
constexpr std::size_t BATCHES_PER_WORKER = 2;

}  // namespace

CopyWrites::CopyWrites(CopyWriters writers) : writers_(writers) {
  if (writers_.pool) batches_.emplace(*writers_.pool, BATCHES_PER_WORKER * writers_.pool->size());
}

void CopyWrites::add(platform::OutputFile out, HeldCopy held, CopyWritten written) {
  forming_bytes_ += held.bytes.size();
  forming_.push_back({std::move(out), std::move(held), std::move(written)});
  if (!batches_ || forming_.size() >= WRITES_PER_BATCH || forming_bytes_ >= THREAD_WORTH) start();
  run_written();
}

// The batch goes to the workers through a shared pointer, since a task
// must be copyable and an open file is not.
void CopyWrites::start() {
  if (forming_.empty()) return;
  auto batch = std::make_shared<Batch>(std::exchange(forming_, {}));
  const std::uint64_t bytes = std::exchange(forming_bytes_, 0);
  if (!batches_) return settle(write_all(std::move(batch)));
  if (batches_->full()) settle(batches_->take());
  batches_->submit([batch] { return write_all(batch); }, writers_.priority, task_cost(bytes));
}

void CopyWrites::run_written() {
  while (batches_ && batches_->front_ready()) settle(batches_->take());
}

void CopyWrites::finish() {
  start();
  while (batches_ && !batches_->empty()) settle(batches_->take());
}

// Writes the batch's copies in order and stops at the first that fails;
// the copies after it are closed as they are, empty, with the batch.
CopyWrites::Outcome CopyWrites::write_all(std::shared_ptr<Batch> batch) {
  Outcome outcome{std::move(batch), 0, {}};
  for (Write& write : *outcome.batch) {
    try {
      fill_working_copy(write.out, [&write](const ChunkSink& sink) {
        if (!write.held.bytes.empty()) sink(write.held.bytes);
      });
    } catch (...) {
      outcome.failure = std::current_exception();
      break;
    }
    ++outcome.written;
  }
  return outcome;
}

// Once a write has failed, or a `written` has thrown, nothing after it
// runs: the one-at-a-time walk would have stopped there.
void CopyWrites::settle(const Outcome& outcome) {
  if (stopped_) return;
  stopped_ = true;
  Batch& batch = *outcome.batch;
  for (std::size_t i = 0; i < outcome.written; ++i) batch[i].written(batch[i].out.path());
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  stopped_ = false;
}
