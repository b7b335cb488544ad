// Work spread over threads: a pool of worker threads started as work comes,
// and batches of tasks whose results the submitting thread takes back in the
// order it submitted them, so that what the program writes never depends on
// how many workers there are or which of them finishes first.
//
// Workers never write to the console; only the thread that takes the
// results does. Ctrl+C is noticed on both sides: a task that has not started
// when it comes is not run, and a wait for a result ends with Interrupted
// within INTERRUPT_CHECK_INTERVAL.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/interrupt.h"

// Starts a thread that runs `body`; throws std::system_error when the
// system refuses one (a limit on the user's processes, or on a container's).
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// std::thread's own start.
std::thread start_system_thread(std::function<void()> body);

// Up to a fixed number of threads that run posted tasks, the most urgent
// first: a free worker takes the queued task of the lowest priority, and of
// those the one posted first. A thread is started only when a task is posted
// and no worker is free to take it, so work for one task starts one thread
// at most, and a pool given no work starts none. Once the system refuses a
// thread the pool stays at the threads it has; with none at all, tasks run
// on the thread that posts them (see post()), so every caller still gets its
// work done.
class WorkerPool {
 public:
  // Runs tasks on at most `workers` threads, at least one, started by `start`.
  explicit WorkerPool(std::size_t workers, ThreadStart start = start_system_thread);
  // Lets each worker finish the task it is running, drops the tasks still
  // queued and joins the threads. Whoever posted tasks has stopped waiting
  // for them before this.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The most threads that run tasks at once: what work kept in flight for
  // them is sized by.
  std::size_t size() const { return limit_; }
  // The threads started so far.
  std::size_t started() const;

  // Queues `task` with `priority` (lower comes first) for the next free
  // worker, starting one if none is free and the pool may. It must not
  // throw (OrderedTasks hands exceptions back to the submitter instead).
  // With no thread at all, the calling thread runs it before this returns,
  // and with it the tasks it posts in turn, most urgent first; what is still
  // queued when Ctrl+C comes is dropped. Once the pool is stopping, `task`
  // is dropped.
  void post(std::function<void()> task, std::size_t priority = 0);

 private:
  void start_worker();
  void run_here(std::unique_lock<std::mutex>& lock);
  void work();
  std::function<void()> next_task();
  std::function<void()> take_first();

  const std::size_t limit_;
  const ThreadStart start_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  using Queue = std::multimap<std::size_t, std::function<void()>>;  // by priority, then posting order
  Queue queue_;
  std::size_t idle_ = 0;        // workers waiting for a task
  bool refused_ = false;        // the system refused a thread: no more tries
  bool running_here_ = false;   // the posting thread is running the queue
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Waits until `ready` says so, asking it again every
// INTERRUPT_CHECK_INTERVAL; throws Interrupted once Ctrl+C has come.
void wait_checking_interrupt(const std::function<bool(std::chrono::milliseconds)>& ready);

// Tasks run on a pool whose results come back in submission order, with at
// most `limit` of them submitted and not yet taken, so the memory they hold
// stays bounded however much work there is.
template <typename Result>
class OrderedTasks {
 public:
  OrderedTasks(WorkerPool& pool, std::size_t limit) : pool_(pool), limit_(limit < 1 ? 1 : limit) {}
  // Cancels what is outstanding; see cancel().
  ~OrderedTasks() { cancel(); }
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  bool empty() const { return results_.empty(); }
  // Whether `limit` tasks are outstanding, so submit() must wait for a take().
  bool full() const { return results_.size() >= limit_; }

  // Queues `work` on the pool with `priority` (WorkerPool::post). Throws
  // std::logic_error when full().
  void submit(std::function<Result()> work, std::size_t priority = 0) {
    if (full()) throw std::logic_error("OrderedTasks::submit on a full batch");
    auto promise = std::make_shared<std::promise<Result>>();
    results_.push_back(promise->get_future());
    auto task = [promise, cancelled = cancelled_, work = std::move(work)] {
      try {
        if (cancelled->load()) throw Cancelled{};
        throw_if_interrupted();
        promise->set_value(work());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    };
    pool_.post(std::move(task), priority);
  }

  // Whether the oldest outstanding task has finished, so take() would not wait.
  bool front_ready() const {
    return !results_.empty() && results_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // The result of the oldest outstanding task, waiting for it. Throws what
  // the task threw, or Interrupted once Ctrl+C has come (also when the
  // result is there: a stop is not put off by work that happens to be done).
  Result take() {
    if (results_.empty()) throw std::logic_error("OrderedTasks::take on an empty batch");
    throw_if_interrupted();
    std::future<Result>& oldest = results_.front();
    wait_checking_interrupt([&oldest](std::chrono::milliseconds most) {
      return oldest.wait_for(most) == std::future_status::ready;
    });
    std::future<Result> taken = std::move(oldest);
    results_.pop_front();
    return taken.get();
  }

  // Forgets every outstanding task: those not started yet are skipped, and
  // this waits only for the running ones, which their caller keeps short.
  void cancel() {
    cancelled_->store(true);
    for (std::future<Result>& result : results_) result.wait();
    results_.clear();
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
  }

 private:
  struct Cancelled {};

  WorkerPool& pool_;
  std::size_t limit_;
  std::deque<std::future<Result>> results_;
  // Shared with the tasks in flight; replaced by cancel(), so tasks
  // submitted afterwards run again.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
