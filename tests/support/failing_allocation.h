// Allocations that fail on purpose, for tests of what the program does when
// memory runs out. Linked into one test executable only: it replaces the
// global operator new of the whole executable, so that every allocation of
// C++ code (the program's, the standard library's, on any thread) is
// counted, and the k-th one while armed throws std::bad_alloc.
#pragma once

#include <cstdint>

class FailingAllocation {
 public:
  // Counts the allocations from now on, and makes the `k`-th one fail
  // (0: none, so that a run can be counted).
  explicit FailingAllocation(std::uint64_t k);
  // Disarms the failure.
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // The allocations counted since this was armed.
  std::uint64_t counted() const;
  // Whether the failure has come.
  bool failed() const;
};
