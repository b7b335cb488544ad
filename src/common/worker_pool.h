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
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/interrupt.h"

// What a task is counted as, in bytes of data it works through: a thread is
// worth starting for work of about this much, a millisecond or more of it.
// A task of this cost is big: it always gets a worker of its own. A task
// whose poster tells no cost counts this much, the most any counts.
inline constexpr std::uint64_t THREAD_WORTH = 256 << 10;

// What a task costs beyond its bytes: the files it opens, its bookkeeping.
inline constexpr std::uint64_t TASK_OVERHEAD = 16 << 10;

// The cost of a task that works through `bytes`.
constexpr std::uint64_t task_cost(std::uint64_t bytes) {
  return bytes >= THREAD_WORTH - TASK_OVERHEAD ? THREAD_WORTH : bytes + TASK_OVERHEAD;
}

// Starts a thread that runs `body`; throws std::system_error when the
// system refuses one (a limit on the user's processes, or on a container's).
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// std::thread's own start.
std::thread start_system_thread(std::function<void()> body);

// Up to a fixed number of threads that run posted tasks, the most urgent
// first: a free worker takes the queued task of the lowest priority, and of
// those the one posted first. A thread is started only for queued work that
// no thread can take soon: a big task (THREAD_WORTH) when no worker is free
// for it (one just started counts as free); small tasks, posted lazily,
// once they add up to more than a thread's worth beyond what the free
// workers, the threads waiting in help_for() and the poster itself take. So
// a pool given no work starts no thread, and small work starts none or few.
// Once the system refuses a thread the pool stays at the threads it has;
// with none at all, tasks run on the thread that posts them (see post()),
// so every caller still gets its work done.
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
  // With no thread at all after the system refused one, the calling thread
  // runs it before this returns, and with it the tasks it posts in turn,
  // most urgent first; what is still queued when Ctrl+C comes is dropped.
  // Once the pool is stopping, `task` is dropped.
  void post(std::function<void()> task, std::size_t priority = 0);
  // As post(), for work of `cost` (task_cost()) that someone may take
  // without a thread of its own: the poster waits for it through help_for()
  // later, or it may be dropped. A small task stays queued with no thread
  // for it until a worker comes free, a wait runs it, or the pool goes,
  // unless small work queued adds up to more than the takers' share.
  void post_lazily(std::function<void()> task, std::size_t priority = 0, std::uint64_t cost = THREAD_WORTH);

  // One round of a wait for `ready`, which is asked under the pool's lock
  // and must not post: when the most urgent queued task is small and of
  // priority at most `priority`, the calling thread runs it, and otherwise
  // it waits up to `most` for a task to be posted or finished. Returns what
  // `ready` says then. A thread that waits for a result of this pool's
  // tasks thus runs the small work it waits for instead of sleeping; big
  // work stays on the workers, so that the waiting thread keeps showing its
  // progress. One round runs one task, so that its caller checks for Ctrl+C
  // between tasks.
  bool help_for(std::size_t priority, std::chrono::milliseconds most, const std::function<bool()>& ready);

  // Wakes the threads waiting in help_for(): a task that is still running
  // has made a result ready. (One that ends wakes them anyway.)
  void wake_waiting();

 private:
  struct Queued {
    std::function<void()> task;
    std::uint64_t cost;  // THREAD_WORTH for a task posted by post()
  };
  void queue(Queued queued, std::size_t priority);
  void count(const Queued& queued, bool in);
  bool needs_thread(std::size_t priority) const;
  std::function<void()> take_first();
  void start_worker();
  void run_here(std::unique_lock<std::mutex>& lock);
  void run_unlocked(std::unique_lock<std::mutex>& lock, std::function<void()> task);
  void work();

  const std::size_t limit_;
  const ThreadStart start_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a task posted or finished, or the pool stopping
  using Queue = std::multimap<std::size_t, Queued>;  // by priority, then posting order
  Queue queue_;
  std::size_t queued_big_ = 0;           // tasks in queue_ of THREAD_WORTH
  std::uint64_t queued_small_cost_ = 0;  // of the other tasks in queue_
  std::size_t idle_ = 0;                 // workers not running a task, those starting too
  std::multiset<std::size_t> helpers_;   // the priorities that threads waiting in help_for() run
  bool refused_ = false;                 // the system refused a thread: no more tries
  bool running_here_ = false;            // the posting thread is running the queue
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Waits until `ready` says so, asking it again every
// INTERRUPT_CHECK_INTERVAL; throws Interrupted once Ctrl+C has come. Before
// the wait, the console's held lines are written (flush_output()).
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

  // Queues `work` on the pool with `priority` and `cost`
  // (WorkerPool::post_lazily). Throws std::logic_error when full().
  void submit(std::function<Result()> work, std::size_t priority = 0, std::uint64_t cost = THREAD_WORTH) {
    if (full()) throw std::logic_error("OrderedTasks::submit on a full batch");
    auto promise = std::make_shared<std::promise<Result>>();
    results_.push_back({promise->get_future(), priority});
    auto task = [promise, cancelled = cancelled_, work = std::move(work)] {
      try {
        if (cancelled->load()) throw Cancelled{};
        throw_if_interrupted();
        promise->set_value(work());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    };
    // The submitter takes every result, and runs the task itself if it is
    // still queued then.
    pool_.post_lazily(std::move(task), priority, cost);
  }

  // Queues `result` as if a task had made it already: it is taken in its
  // turn like the others, with no task or thread for it. Throws
  // std::logic_error when full().
  void submit_ready(Result result) {
    if (full()) throw std::logic_error("OrderedTasks::submit_ready on a full batch");
    std::promise<Result> promise;
    results_.push_back({promise.get_future(), 0});
    promise.set_value(std::move(result));
  }

  // Whether the oldest outstanding task has finished, so take() would not wait.
  bool front_ready() const {
    return !results_.empty() && results_.front().ready();
  }

  // The result of the oldest outstanding task, waiting for it. Throws what
  // the task threw, or Interrupted once Ctrl+C has come (also when the
  // result is there: a stop is not put off by work that happens to be done).
  Result take() {
    if (results_.empty()) throw std::logic_error("OrderedTasks::take on an empty batch");
    throw_if_interrupted();
    Outstanding& oldest = results_.front();
    if (!oldest.ready()) {
      wait_checking_interrupt([this, &oldest](std::chrono::milliseconds most) { return help_for(oldest, most); });
    }
    std::future<Result> taken = std::move(oldest.result);
    results_.pop_front();
    return taken.get();
  }

  // Forgets every outstanding task: those not started yet are skipped (one
  // still queued is taken here, and ends at once), and this waits only for
  // the running ones, which their caller keeps short.
  void cancel() {
    cancelled_->store(true);
    for (Outstanding& outstanding : results_) {
      while (!help_for(outstanding, INTERRUPT_CHECK_INTERVAL)) {
      }
    }
    results_.clear();
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
  }

 private:
  struct Cancelled {};
  struct Outstanding {
    std::future<Result> result;
    std::size_t priority;
    bool ready() const { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  };

  // One round of the wait for `outstanding`, running its task, or one at
  // least as urgent, while it is queued.
  bool help_for(const Outstanding& outstanding, std::chrono::milliseconds most) {
    return pool_.help_for(outstanding.priority, most, [&outstanding] { return outstanding.ready(); });
  }

  WorkerPool& pool_;
  std::size_t limit_;
  std::deque<Outstanding> results_;
  // Shared with the tasks in flight; replaced by cancel(), so tasks
  // submitted afterwards run again.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
