// The run's one pool of worker threads, and batches of tasks whose results
// come back in the order they were posted.
//
// One pool serves every step. A task's priority says what the critical path
// needs first, so that work beside it only takes the CPUs left idle. Workers
// never write to the console, and what the program writes never depends on
// how many there are. Ctrl+C drops the tasks not started, and every wait for
// a result ends with Interrupted within INTERRUPT_CHECK_INTERVAL.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/interrupt.h"

// The cost of work a thread is worth starting for, in bytes worked through:
// a millisecond or more. A task of this cost always gets a worker of its own.
inline constexpr std::uint64_t THREAD_WORTH = 256 << 10;

// What a task costs beyond its bytes: the files it opens, its bookkeeping.
inline constexpr std::uint64_t TASK_OVERHEAD = 16 << 10;

// The cost of a task that works through `bytes`.
constexpr std::uint64_t task_cost(std::uint64_t bytes) {
  return bytes >= THREAD_WORTH - TASK_OVERHEAD ? THREAD_WORTH : bytes + TASK_OVERHEAD;
}

// What one item of a batch costs beyond its bytes (common/batcher.h): a
// file opened, written or removed, a record kept; the batch's task pays
// the task's own overhead once.
inline constexpr std::uint64_t ITEM_OVERHEAD = 4 << 10;

// The cost of an item of a batch that works through `bytes`.
constexpr std::uint64_t item_cost(std::uint64_t bytes) {
  return bytes >= THREAD_WORTH - ITEM_OVERHEAD ? THREAD_WORTH : bytes + ITEM_OVERHEAD;
}

// Tasks kept in flight for each worker by whoever waits for their results:
// one running and one waiting, so that no worker idles while the waiting
// thread takes a result.
inline constexpr std::size_t TASKS_IN_FLIGHT_PER_WORKER = 2;

// What a task serves, most urgent first.
enum class Lane : std::uint8_t {
  critical,  // the walk's items in their order, then change analysis and the writer
  ahead,     // compression ahead
  removal,   // working copies removed early
};

// A task's place in the queue: by lane, then by `order` within it.
struct Priority {
  constexpr Priority(std::size_t order = 0, Lane lane = Lane::critical) : lane(lane), order(order) {}
  auto operator<=>(const Priority&) const = default;

  Lane lane;
  std::size_t order;
};

// The lowest priority there is.
inline constexpr Priority LAST_PRIORITY{SIZE_MAX, Lane::removal};

// Starts a thread that runs `body`; throws std::system_error when the
// system refuses one (a limit on the user's processes, or a container's).
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// std::thread's own start.
std::thread start_system_thread(std::function<void()> body);

class TaskGroup;

// Up to a fixed number of threads that run posted tasks, the most urgent
// first and, among equals, the first posted. A thread starts only for work
// that no thread can take soon: a big task (THREAD_WORTH) when no worker is
// free, small tasks once they add up to more than a thread's worth beyond
// what the free workers, the waiting threads (help_for()) and the poster
// take. Once the system refuses a thread the pool stays at what it has;
// with no thread at all, the posting thread runs the tasks (see post()).
class WorkerPool {
 public:
  // Runs tasks on at most `workers` threads, at least one, started by `start`.
  explicit WorkerPool(std::size_t workers, ThreadStart start = start_system_thread);
  // Drops the tasks still queued and joins the threads once each has
  // finished its task.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The most threads that run tasks at once.
  std::size_t size() const { return limit_; }
  // The tasks a waiting thread keeps in flight on this pool.
  std::size_t in_flight() const { return TASKS_IN_FLIGHT_PER_WORKER * limit_; }
  // The threads started so far; for tests.
  std::size_t started() const;

  // Queues `task` with `priority` and `cost` (task_cost()), in `group` if
  // given. A small task may wait for a thread that comes free or for a
  // waiting thread to run it. With no thread at all, the calling thread runs
  // it before this returns, and the tasks it posts in turn after it. Once
  // the pool or the group is ending, `task` is dropped. No exception leaves
  // a worker: a task that throws ends there, its failure kept by its group
  // (TaskGroup::failure()) and dropped when it has none. Throws what
  // queueing throws (std::bad_alloc), `task` then not queued.
  void post(std::function<void()> task, Priority priority = {}, std::uint64_t cost = THREAD_WORTH,
            TaskGroup* group = nullptr);

  // One round of a wait for `ready`, which is asked under the pool's lock
  // and must not post: when the most urgent queued task is small and of
  // `priority` or earlier, the calling thread runs it; otherwise it waits
  // up to `most`. Returns what `ready` says then. One round runs one task,
  // so that its caller checks for Ctrl+C between tasks.
  bool help_for(Priority priority, std::chrono::milliseconds most, const std::function<bool()>& ready);

  // Wakes the threads waiting in help_for(): a running task has made a
  // result ready.
  void wake_waiting();

 private:
  friend class TaskGroup;
  struct Queued {
    std::function<void()> task;
    std::uint64_t cost;  // at most THREAD_WORTH
    TaskGroup* group;
    Priority priority;
  };
  void count(const Queued& queued, bool in);
  bool needs_thread(Priority priority) const;
  bool helper_waits_for(Priority priority) const;
  Queued take_first();
  void start_worker();
  void run_here(std::unique_lock<std::mutex>& lock);
  void run_unlocked(std::unique_lock<std::mutex>& lock, Queued queued);
  void work();
  void end_group(TaskGroup& group) noexcept;

  const std::size_t limit_;
  const ThreadStart start_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a task posted or finished, or the pool stopping
  using Queue = std::multimap<Priority, Queued>;  // by priority, then posting order
  Queue queue_;
  std::size_t queued_big_ = 0;           // tasks in queue_ of THREAD_WORTH
  std::uint64_t queued_small_cost_ = 0;  // of the other tasks in queue_
  std::size_t idle_ = 0;                 // workers not running a task, those starting too
  std::multiset<Priority> helpers_;      // the priorities that threads waiting in help_for() run
  bool refused_ = false;                 // the system refused a thread: no more tries
  bool running_here_ = false;            // the posting thread is running the queue
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The tasks of one part of the run whose state they use (the walk's open
// archives, compression ahead's pack), so that the part can end them before
// that state goes: ending drops those queued and waits for those running.
class TaskGroup {
 public:
  explicit TaskGroup(WorkerPool& pool) : pool_(pool) {}
  ~TaskGroup() { end(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  WorkerPool& pool() const { return pool_; }
  // WorkerPool::post() in this group.
  void post(std::function<void()> task, Priority priority, std::uint64_t cost = THREAD_WORTH) {
    pool_.post(std::move(task), priority, cost, this);
  }
  // Drops the group's queued tasks, waits for its running ones, and drops
  // whatever is posted in it afterwards. Not called from the group's tasks.
  void end() noexcept { pool_.end_group(*this); }
  // What the first of the group's tasks that threw threw, if any.
  std::exception_ptr failure() const;

 private:
  friend class WorkerPool;
  WorkerPool& pool_;
  std::size_t running_ = 0;     // under the pool's lock
  bool ended_ = false;          // under the pool's lock
  std::exception_ptr failure_;  // under the pool's lock
};

// Waits until `ready` says so, asking it again every
// INTERRUPT_CHECK_INTERVAL; throws Interrupted once Ctrl+C has come. Before
// the wait, the console's held lines are written (flush_output()).
void wait_checking_interrupt(const std::function<bool(std::chrono::milliseconds)>& ready);

// Tasks on a pool whose results come back in the order they were posted,
// with at most `limit` of them not yet taken, so that the memory they hold
// stays bounded however much work there is.
template <typename Result>
class OrderedTasks {
  // A promise whose result throws while it is moved in stays locked for ever
  // on MinGW, whose std::call_once does not let go after an exception.
  static_assert(std::is_nothrow_move_constructible_v<Result>, "a result must move without throwing");

 public:
  OrderedTasks(WorkerPool& pool, std::size_t limit) : pool_(pool), limit_(limit < 1 ? 1 : limit) {}
  // As many in flight as the pool's workers are kept busy by.
  explicit OrderedTasks(WorkerPool& pool) : OrderedTasks(pool, pool.in_flight()) {}
  // Forgets what is outstanding, as cancel() does.
  ~OrderedTasks() { drop_outstanding(); }
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  bool empty() const { return results_.empty(); }
  // Whether `limit` results are outstanding, so post() must wait for a take().
  bool full() const { return results_.size() >= limit_; }

  // Posts `work` with `priority` and `cost` (WorkerPool::post()). What
  // `work` holds is let go before its result is there. Throws
  // std::logic_error when full().
  void post(std::function<Result()> work, Priority priority = {}, std::uint64_t cost = THREAD_WORTH) {
    if (full()) throw std::logic_error("OrderedTasks::post on a full batch");
    auto promise = std::make_shared<std::promise<Result>>();
    results_.push_back({promise->get_future(), priority});
    auto task = [promise, cancelled = cancelled_, work = std::move(work)]() mutable {
      std::function<Result()> running = std::move(work);
      try {
        if (cancelled->load()) throw Cancelled{};
        throw_if_interrupted();
        Result result = running();
        running = nullptr;
        promise->set_value(std::move(result));
      } catch (...) {
        running = nullptr;
        promise->set_exception(std::current_exception());
      }
    };
    try {
      pool_.post(std::move(task), priority, cost);
    } catch (...) {
      results_.pop_back();
      throw;
    }
  }

  // Queues `result` as if a task had made it: it is taken in its turn, with
  // no task for it. Throws std::logic_error when full().
  void post_ready(Result result) {
    if (full()) throw std::logic_error("OrderedTasks::post_ready on a full batch");
    std::promise<Result> promise;
    results_.push_back({promise.get_future(), {}});
    promise.set_value(std::move(result));
  }

  // Whether the oldest outstanding task has finished, so take() would not wait.
  bool front_ready() const { return !results_.empty() && results_.front().ready(); }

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

  // Forgets every outstanding task: those not started are skipped (one still
  // queued is run here, and ends at once), and this waits only for the
  // running ones, which their callers keep short.
  void cancel() {
    drop_outstanding();
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
  }

 private:
  // Allocates nothing, so that a destructor may call it.
  void drop_outstanding() noexcept {
    cancelled_->store(true);
    for (Outstanding& outstanding : results_) {
      while (!help_for(outstanding, INTERRUPT_CHECK_INTERVAL)) {
      }
    }
    results_.clear();
  }

  struct Cancelled {};
  struct Outstanding {
    std::future<Result> result;
    Priority priority;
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
  // posted afterwards run again.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
