#include "intake/step_effects.h"

#include <utility>

#include "common/chunks.h"
#include "intake/working_copy_file.h"

StepEffects::StepEffects(WorkerPool& pool, Priority priority)
    : priority_(priority),
      batches_(pool),
      gathered_([this](std::vector<Write> batch, std::uint64_t cost) { post(std::move(batch), cost); }) {}

void StepEffects::then(std::function<void()> effect) {
  effects_.push_back({writes_queued_, std::move(effect)});
  run_effects();
}

void StepEffects::write_then(platform::OutputFile out, InMemoryCopy copy, std::function<void()> effect) {
  const std::uint64_t cost = task_cost(copy.bytes.size());
  gathered_.add({std::move(out), std::move(copy)}, cost);
  effects_.push_back({++writes_queued_, std::move(effect)});
  run_done();
}

void StepEffects::fail(std::exception_ptr failure) {
  then([failure] { std::rethrow_exception(failure); });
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
  gathered_.flush();
  while (!batches_.empty()) settle(batches_.take());
  run_effects();
  if (failure_) std::rethrow_exception(failure_);
}

// The batch goes to the workers through a shared pointer, since a task must
// be copyable and an open file is not. Once as many batches are in flight
// as keep the workers busy, the oldest is waited for first.
void StepEffects::post(std::vector<Write> batch, std::uint64_t cost) {
  if (batches_.full()) settle(batches_.take());
  auto shared = std::make_shared<std::vector<Write>>(std::move(batch));
  batches_.post([shared] { return write_all(*shared); }, priority_, cost);
}

// Writes the copies in order and stops at the first that fails; the copies
// after it are closed as they are, empty, with the batch.
StepEffects::Outcome StepEffects::write_all(std::vector<Write>& batch) {
  Outcome outcome;
  for (Write& write : batch) {
    try {
      fill_working_copy(write.out, [&write](const ChunkSink& sink) {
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

// Each effect runs once the writes before it are done; the first failure,
// a write's or an effect's, stops the queue there.
void StepEffects::run_effects() {
  while (!failure_ && !effects_.empty()) {
    Effect& next = effects_.front();
    if (next.writes > writes_done_) {
      if (write_failure_) failure_ = write_failure_;
      return;
    }
    std::function<void()> effect = std::move(next.run);
    effects_.pop_front();
    try {
      effect();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
}
