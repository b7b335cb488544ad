#include "intake/step_effects.h"

#include <algorithm>
#include <utility>

#include "common/chunks.h"
#include "intake/working_copy_file.h"

namespace {

// Batches of copies made at once. Every copy goes into the one working
// folder, whose lock the system takes for each file created there: beyond
// about four creators at once the others only spin on it (measured on 100,000
// tiny members: the same time from three writers on, and twice the CPU at
// fifteen).
constexpr std::size_t WRITERS_AT_ONCE = 4;

}  // namespace

StepEffects::StepEffects(WorkerPool& pool, Priority priority)
    : priority_(priority),
      batches_(pool, std::min(pool.in_flight(), WRITERS_AT_ONCE)),
      gathered_([this](std::vector<Write> batch, std::uint64_t cost) { post(std::move(batch), cost); }) {}

void StepEffects::then(std::function<void()> effect) {
  effects_.push_back({writes_queued_, std::move(effect)});
  run_effects();
}

void StepEffects::write_then(std::filesystem::path path, InMemoryCopy copy, std::function<void()> effect) {
  const std::uint64_t cost = item_cost(copy.bytes.size());
  gathered_.add({std::move(path), std::move(copy)}, cost);
  effects_.push_back({++writes_queued_, std::move(effect)});
  run_done();
}

void StepEffects::fail(std::exception_ptr failure) noexcept {
  if (queued_failure_) return;
  queued_failure_ = std::move(failure);
  queued_failure_at_ = effects_run_ + effects_.size();
}

void StepEffects::run_ready() {
  gathered_.flush();
  run_done();
}

// Runs the effects of the batches done by now, without waiting.
void StepEffects::run_done() {
  while (batches_.front_ready()) settle(batches_.take());
  run_effects();
}

void StepEffects::run_all() {
  settle_writes();
  if (failure_) std::rethrow_exception(failure_);
}

void StepEffects::settle_writes() {
  gathered_.flush();
  while (!batches_.empty()) settle(batches_.take());
  run_effects();
}

std::optional<std::uint64_t> StepEffects::failed_write() const {
  if (!write_failure_ || failure_ != write_failure_) return std::nullopt;
  return writes_done_ + 1;
}

// The batch goes to the workers through a shared pointer, since a task must
// be copyable and a lease is not. Once as many batches are in flight as
// may be made at once, the oldest is waited for first. A batch that
// cannot be posted is a failed write, after those posted before it.
void StepEffects::post(std::vector<Write> batch, std::uint64_t cost) {
  if (batches_.full()) settle(batches_.take());
  try {
    auto shared = std::make_shared<std::vector<Write>>(std::move(batch));
    batches_.post([shared] { return write_all(*shared); }, priority_, cost);
  } catch (...) {
    while (!batches_.empty()) settle(batches_.take());
    settle({0, std::current_exception()});
  }
}

// Makes the copies in order and stops at the first that fails; the copies
// after it are not made.
StepEffects::Outcome StepEffects::write_all(std::vector<Write>& batch) {
  Outcome outcome;
  for (Write& write : batch) {
    try {
      platform::OutputFile out = create_working_copy(write.path);
      fill_working_copy(out, [&write](const ChunkSink& sink) {
        if (!write.copy.bytes.empty()) sink(write.copy.bytes);
      });
    } catch (...) {
      outcome.failure = std::current_exception();
      break;
    }
    ++outcome.written;
  }
  return outcome;
}

void StepEffects::settle(const Outcome& outcome) {
  if (write_failure_) return;
  writes_done_ += outcome.written;
  write_failure_ = outcome.failure;
}

// Whether the next effect still waits for writes; one that failed stops the
// queue for good.
bool StepEffects::stopped_at_write() {
  if (effects_.front().writes <= writes_done_) return false;
  if (write_failure_) failure_ = write_failure_;
  return true;
}

// Each effect runs once the writes before it are done; the first failure,
// a write's, an effect's or a queued one, stops the queue there.
void StepEffects::run_effects() {
  while (!failure_) {
    if (queued_failure_ && effects_run_ == queued_failure_at_) failure_ = queued_failure_;
    if (failure_ || effects_.empty() || stopped_at_write()) return;
    std::function<void()> effect = std::move(effects_.front().run);
    effects_.pop_front();
    ++effects_run_;
    try {
      effect();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
}
