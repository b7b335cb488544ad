// Memory that work on several threads may hold at once, taken before the
// work and given back after it, so that decoders with large dictionaries
// run side by side only as far as the total stays within bounds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : free_(bytes), whole_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Memory taken from the budget, given back when the lease goes.
  class Lease {
   public:
    Lease(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    ~Lease();
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;

   private:
    MemoryBudget* budget_;
    std::uint64_t bytes_;
  };

  // Takes `bytes` (at most the whole budget: work that needs more than the
  // whole runs alone), waiting while they are not free. While it waits,
  // `stop_if_needed` is called every INTERRUPT_CHECK_INTERVAL, as any wait
  // that must end soon after Ctrl+C asks (the walk then closes the work that
  // waits here); what it throws ends the wait.
  Lease take(std::uint64_t bytes, const std::function<void()>& stop_if_needed);

  // Takes `bytes` when they are free now, and nothing otherwise: for memory
  // held until another thread lets go of it, where waiting could wait for
  // that very thread.
  std::optional<Lease> try_take(std::uint64_t bytes);

  // The whole budget, free or not.
  std::uint64_t whole() const { return whole_; }

 private:
  void give_back(std::uint64_t bytes);

  std::mutex mutex_;
  std::condition_variable returned_;
  std::uint64_t free_;
  const std::uint64_t whole_;
};
