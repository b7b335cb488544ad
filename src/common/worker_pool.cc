#include "common/worker_pool.h"

#include <system_error>
#include <utility>

#include "common/platform.h"

std::thread start_system_thread(std::function<void()> body) { return std::thread(std::move(body)); }

WorkerPool::WorkerPool(std::size_t workers, ThreadStart start)
    : limit_(workers < 1 ? 1 : workers), start_(std::move(start)) {
  // Room for every thread up front: a thread started and then not kept
  // would end the program when its std::thread went.
  threads_.reserve(limit_);
}

WorkerPool::~WorkerPool() {
  Queue dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t WorkerPool::started() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::post(std::function<void()> task, std::size_t priority) {
  std::unique_lock lock(mutex_);
  // A task still running while the pool stops may post more; that is
  // dropped like the rest, and no thread starts that the stop would miss.
  if (stopping_) return;
  queue_.emplace(priority, std::move(task));  // after the tasks of the same priority
  if (idle_ < queue_.size()) start_worker();
  if (threads_.empty()) {
    run_here(lock);
    return;
  }
  lock.unlock();
  posted_.notify_one();
}

// Called with the lock held; the new thread waits for it like any other.
void WorkerPool::start_worker() {
  if (refused_ || threads_.size() >= limit_) return;
  try {
    threads_.push_back(start_([this] { work(); }));
  } catch (const std::system_error&) {
    refused_ = true;
  }
}

// The posting thread stands in for the missing workers, one task after the
// other as a single worker would take them, the most urgent first. A post() from inside a task it
// runs only queues the task for this loop.
void WorkerPool::run_here(std::unique_lock<std::mutex>& lock) {
  if (running_here_) return;
  running_here_ = true;
  while (!queue_.empty()) {
    std::function<void()> task = take_first();
    lock.unlock();
    // After Ctrl+C what is queued is dropped, as the destructor drops it.
    if (!platform::interrupt_requested()) task();
    task = nullptr;
    lock.lock();
  }
  running_here_ = false;
}

void WorkerPool::work() {
  while (std::function<void()> task = next_task()) task();
}

// The next task, waiting for one; an empty one once the pool stops.
std::function<void()> WorkerPool::next_task() {
  std::unique_lock lock(mutex_);
  ++idle_;
  posted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  --idle_;
  if (stopping_) return {};
  return take_first();
}

// The most urgent queued task, taken out of the queue; called with the lock
// held and the queue not empty.
std::function<void()> WorkerPool::take_first() {
  std::function<void()> task = std::move(queue_.begin()->second);
  queue_.erase(queue_.begin());
  return task;
}

void wait_checking_interrupt(const std::function<bool(std::chrono::milliseconds)>& ready) {
  while (!ready(INTERRUPT_CHECK_INTERVAL)) throw_if_interrupted();
  throw_if_interrupted();
}
