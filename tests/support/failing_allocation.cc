/*
 * Replaces the global operator new and delete with versions built on malloc, which count
 * allocations while armed and make one chosen call fail. A FailingAllocation holds no data of its
 * own: it sets three atomics shared by the whole process, so two alive at once would overwrite
 * each other's count. Each operator new asks fails_now() before it allocates.
 */
#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> calls{0};
std::atomic<std::uint64_t> failing_call{0};

// Counts one allocation while armed; true when it is the one to fail.
bool fails_now() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  const std::uint64_t call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
  // Equality fails a single call: with k = 3, calls 1 and 2 succeed, 3 fails, 4 onwards succeed.
  // Counting starts at 1, so k = 0 never matches.
  return call == failing_call.load(std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
  if (fails_now()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::size_t alignment) {
  if (fails_now()) return nullptr;
#ifdef _WIN32
  return _aligned_malloc(size == 0 ? 1 : size, alignment);
#else
  // aligned_alloc wants a multiple of the alignment. This rounds up past size, so zero bytes still
  // get a block: with alignment 64, 0 gives 64, 64 gives 128 and 100 gives 128.
  return std::aligned_alloc(alignment, (size + alignment) / alignment * alignment);
#endif
}

void free_aligned(void* block) {
#ifdef _WIN32
  _aligned_free(block);
#else
  std::free(block);
#endif
}

void* or_throw(void* block) {
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

FailingAllocation::FailingAllocation(std::uint64_t k) {
  calls = 0;
  failing_call = k;
  // Armed last, so this thread counts nothing before the reset and the new k are in place.
  armed = true;
}

FailingAllocation::~FailingAllocation() { armed = false; }

std::uint64_t FailingAllocation::counted() const { return calls.load(); }

bool FailingAllocation::failed() const {
  const std::uint64_t k = failing_call.load();
  // Without the test for 0, a run that only counts would report a failure.
  return k != 0 && calls.load() >= k;
}

void* operator new(std::size_t size) { return or_throw(allocate(size)); }
void* operator new[](std::size_t size) { return or_throw(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return or_throw(allocate_aligned(size, static_cast<std::size_t>(alignment)));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return or_throw(allocate_aligned(size, static_cast<std::size_t>(alignment)));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
// Aligned blocks need their own release, since on Windows free() cannot take memory from
// _aligned_malloc.
void operator delete(void* block, std::align_val_t) noexcept { free_aligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free_aligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free_aligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free_aligned(block); }
