/*
 * Keeps a count of free bytes under one mutex; a lease's destructor adds back exactly what was
 * subtracted for it.
 */
#include "intake/memory_budget.h"

#include <algorithm>

#include "common/interrupt.h"

MemoryBudget::Lease::~Lease() {
  if (budget_) budget_->give_back(bytes_);
}

MemoryBudget::Lease MemoryBudget::take(std::uint64_t bytes, const std::function<void()>& stop_if_needed) {
  const std::uint64_t wanted = std::min(bytes, whole_);
  std::unique_lock lock(mutex_);
  while (!returned_.wait_for(lock, INTERRUPT_CHECK_INTERVAL, [&] { return free_ >= wanted; })) {
    // Unlocked so that other threads can give bytes back meanwhile; if the call throws, nothing
    // has been taken yet.
    lock.unlock();
    stop_if_needed();
    lock.lock();
  }
  free_ -= wanted;
  return Lease(this, wanted);
}

std::optional<MemoryBudget::Lease> MemoryBudget::try_take(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Not capped as in take(): a request above the whole budget always gets nothing.
  if (free_ < bytes) return std::nullopt;
  free_ -= bytes;
  return std::optional<Lease>(std::in_place, this, bytes);
}

void MemoryBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += bytes;
  }
  returned_.notify_all();
}
