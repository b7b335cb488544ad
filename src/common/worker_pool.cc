#include "common/worker_pool.h"

WorkerPool::WorkerPool(std::size_t workers) {
  const std::size_t count = workers < 1 ? 1 : workers;
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task, std::size_t priority) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace(priority, std::move(task));  // after the tasks of the same priority
  }
  posted_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
    task();
  }
}

void wait_checking_interrupt(const std::function<bool(std::chrono::milliseconds)>& ready) {
  while (!ready(INTERRUPT_CHECK_INTERVAL)) throw_if_interrupted();
  throw_if_interrupted();
}
