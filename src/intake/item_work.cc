/*
 * Keeps a growing list of steps that workers append to and finish while another thread waits for
 * them by index. One mutex guards the list and its results, and each change wakes the waiters,
 * which test their own condition again. Closing and the earliest failure are atomics, so running
 * work can ask whether to stop without taking the lock.
 */
#include "intake/item_work.h"

#include <utility>

std::size_t ItemWork::add(StepKind kind, std::string text, std::filesystem::path staged) {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    index = slots_.size();
    Slot& slot = slots_.emplace_back();
    slot.step.kind = kind;
    slot.step.text = std::move(text);
    slot.step.staged = std::move(staged);
  }
  changed_.notify_all();
  return index;
}

ItemStep& ItemWork::step(std::size_t index) {
  std::lock_guard lock(mutex_);
  return slots_[index].step;
}

void ItemWork::finish_step(std::size_t index, std::exception_ptr failure) {
  if (failure) {
    // Keeps the lowest failed index whatever order failures arrive in: after 7 and then 3 it holds
    // 3, and a later 5 changes nothing. Steps from 4 on are then skipped, while 0 to 2 still run,
    // since one of them may fail earlier.
    std::size_t first = first_failed_.load();
    while (index < first && !first_failed_.compare_exchange_weak(first, index)) {
    }
  }
  {
    std::lock_guard lock(mutex_);
    slots_[index].finished = true;
    slots_[index].failure = std::move(failure);
  }
  changed_.notify_all();
}

void ItemWork::end(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    end_failure_ = std::move(failure);
  }
  changed_.notify_all();
}

bool ItemWork::skips(std::size_t index) const { return closed_.load() || index > first_failed_.load(); }

void ItemWork::throw_if_skipped(std::size_t index) const {
  if (skips(index)) throw StepSkipped{};
}

void ItemWork::throw_if_closed() const {
  if (closed_.load()) throw StepSkipped{};
}

bool ItemWork::wait_listed(std::size_t index, std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, most, [&] { return ended_ || index < slots_.size(); });
}

const ItemStep* ItemWork::listed(std::size_t index) {
  std::lock_guard lock(mutex_);
  // Null also means "not listed yet", so it shows the end of the list only after wait_listed() has
  // returned true.
  return index < slots_.size() ? &slots_[index].step : nullptr;
}

bool ItemWork::wait_finished(std::size_t index, std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, most, [&] { return slots_[index].finished; });
}

std::exception_ptr ItemWork::failure_of(std::size_t index) {
  std::lock_guard lock(mutex_);
  return slots_[index].failure;
}

std::exception_ptr ItemWork::end_failure() {
  std::lock_guard lock(mutex_);
  return end_failure_;
}
