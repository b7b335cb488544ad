#include "common/worker_pool.h"

#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "common/console.h"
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
    queued_big_ = 0;
    queued_small_cost_ = 0;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t WorkerPool::started() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::post(std::function<void()> task, Priority priority, std::uint64_t cost, TaskGroup* group) {
  Queued queued{std::move(task), cost < THREAD_WORTH ? cost : THREAD_WORTH, group, priority};
  std::unique_lock lock(mutex_);
  // A task still running while the pool or its group ends may post more;
  // that is dropped like the rest, and no thread starts that the end would
  // miss.
  if (stopping_ || (group && group->ended_)) return;
  count(queued, true);
  queue_.emplace(priority, std::move(queued));  // after the tasks of the same priority
  if (needs_thread(priority)) start_worker();
  if (threads_.empty() && refused_) {
    run_here(lock);
    return;
  }
  // A helper may be the one to take the task, and a worker woken in its
  // place would leave it asleep.
  const bool helpers = helper_waits_for(priority);
  lock.unlock();
  if (helpers) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

// Keeps the sums of the queue as `queued` comes `in` or goes; called with
// the lock held.
void WorkerPool::count(const Queued& queued, bool in) {
  if (queued.cost == THREAD_WORTH) {
    queued_big_ = in ? queued_big_ + 1 : queued_big_ - 1;
  } else {
    queued_small_cost_ = in ? queued_small_cost_ + queued.cost : queued_small_cost_ - queued.cost;
  }
}

// Whether a thread waits in help_for() for work of `priority` or later: the
// one that may run such a task, and whose result such a task may make
// ready. Called with the lock held.
bool WorkerPool::helper_waits_for(Priority priority) const {
  return !helpers_.empty() && priority <= *helpers_.rbegin();
}

// Whether the queue, just given a task of `priority`, holds more than the
// threads there are take soon: big tasks beyond the free workers, or small
// work beyond a thread's worth for each free worker, each helper that may
// run it and the poster. Called with the lock held.
bool WorkerPool::needs_thread(Priority priority) const {
  if (queued_big_ > idle_) return true;
  const std::size_t free_workers = idle_ - queued_big_;
  const auto helpers = static_cast<std::size_t>(std::distance(helpers_.lower_bound(priority), helpers_.end()));
  return queued_small_cost_ > (free_workers + helpers + 1) * THREAD_WORTH;
}

// The most urgent queued task, taken out of the queue; called with the lock
// held and the queue not empty.
WorkerPool::Queued WorkerPool::take_first() {
  Queue::node_type taken = queue_.extract(queue_.begin());
  count(taken.mapped(), false);
  return std::move(taken.mapped());
}

// Called with the lock held; the new thread counts as free from now on. A
// thread the system refuses (no process or memory left for it) means fewer
// workers, never a failure.
void WorkerPool::start_worker() {
  if (refused_ || threads_.size() >= limit_) return;
  try {
    threads_.push_back(start_([this] { work(); }));
    ++idle_;
  } catch (const std::exception&) {
    refused_ = true;
  }
}

// The posting thread stands in for the missing workers, one task after the
// other as a single worker would take them, the most urgent first. A post()
// from inside a task it runs only queues the task for this loop.
void WorkerPool::run_here(std::unique_lock<std::mutex>& lock) {
  if (running_here_) return;
  running_here_ = true;
  while (!queue_.empty()) {
    Queued queued = take_first();
    // After Ctrl+C what is queued is dropped, as the destructor drops it.
    if (platform::interrupt_requested()) continue;
    run_unlocked(lock, std::move(queued));
  }
  running_here_ = false;
}

// Runs the task without the lock, counted as running in its group, then
// tells the threads that wait in help_for() or for the group's end that a
// result may be there.
void WorkerPool::run_unlocked(std::unique_lock<std::mutex>& lock, Queued queued) {
  TaskGroup* const group = queued.group;
  const Priority priority = queued.priority;
  if (group) ++group->running_;
  lock.unlock();
  std::exception_ptr failure;
  try {
    queued.task();
  } catch (...) {
    failure = std::current_exception();
  }
  queued.task = nullptr;
  lock.lock();
  if (group && failure && !group->failure_) group->failure_ = failure;
  if (group) --group->running_;
  if (helper_waits_for(priority) || (group && group->ended_)) changed_.notify_all();
}

// The group's tasks are dropped without the lock: letting go of one may
// release what it holds (an open archive, a file removed). Moving the
// queue's nodes allocates nothing, so that this never throws.
void WorkerPool::end_group(TaskGroup& group) noexcept {
  Queue dropped;
  std::unique_lock lock(mutex_);
  group.ended_ = true;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->second.group != &group) {
      ++it;
      continue;
    }
    count(it->second, false);
    dropped.insert(queue_.extract(it++));
  }
  changed_.wait(lock, [&group] { return group.running_ == 0; });
  lock.unlock();
  dropped.clear();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    --idle_;
    run_unlocked(lock, take_first());
    ++idle_;
  }
}

bool WorkerPool::help_for(Priority priority, std::chrono::milliseconds most, const std::function<bool()>& ready) {
  std::unique_lock lock(mutex_);
  if (ready()) return true;
  if (!queue_.empty() && queue_.begin()->first <= priority && queue_.begin()->second.cost < THREAD_WORTH) {
    run_unlocked(lock, take_first());
    return ready();
  }
  // A waiting thread that cannot be counted for want of memory still
  // waits; it is only not woken early.
  std::optional<std::multiset<Priority>::iterator> helper;
  try {
    helper = helpers_.insert(priority);
  } catch (const std::bad_alloc&) {
  }
  changed_.wait_for(lock, most);
  if (helper) helpers_.erase(*helper);
  return ready();
}

std::exception_ptr TaskGroup::failure() const {
  std::lock_guard lock(pool_.mutex_);
  return failure_;
}

void WorkerPool::wake_waiting() {
  std::lock_guard lock(mutex_);
  if (!helpers_.empty()) changed_.notify_all();
}

// Lines held back are written before a wait: while the program waits, what
// it has told so far is on the console.
void wait_checking_interrupt(const std::function<bool(std::chrono::milliseconds)>& ready) {
  if (ready(std::chrono::milliseconds(0))) return throw_if_interrupted();
  flush_output();
  while (!ready(INTERRUPT_CHECK_INTERVAL)) throw_if_interrupted();
  throw_if_interrupted();
}
