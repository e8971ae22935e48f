// A few threads of the run's own for work that can be shared: listing directories, judging
// entries. Results are taken in the order the work was handed out, so nothing a run does
// depends on which thread finished first.
#ifndef SIFTLIST_HOST_WORK_POOL_H_
#define SIFTLIST_HOST_WORK_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace siftlist {

/// Threads started with the pool and joined when its owner lets it go: tasks not yet begun
/// are dropped, each thread finishes the one in hand. A task cannot end the run: it hands
/// back what happened, a failure included, and the thread that takes its result decides.
class WorkPool {
 public:
  /// Starts up to `threads` threads: fewer where the host gives no more, none at worst, and
  /// then every task runs on the caller's thread as it is posted.
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  std::size_t threads() const { return threads_.size(); }

  /// Runs the task on one of the threads, or at once where the pool has none.
  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// Work handed to a pool piece by piece, whose results are taken back in the order given.
template <typename Result>
class InOrder {
 public:
  explicit InOrder(WorkPool& pool) : pool_(pool) {}

  /// Hands out the next piece of work.
  template <typename Task>
  void push(Task task) {
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    pending_.push_back(packaged->get_future());
    pool_.post([packaged] { (*packaged)(); });
  }

  /// How many results are still to be taken.
  std::size_t pending() const { return pending_.size(); }

  /// The oldest result not yet taken, waiting for it.
  Result pop() {
    std::future<Result> oldest = std::move(pending_.front());
    pending_.pop_front();
    return oldest.get();
  }

 private:
  WorkPool& pool_;
  std::deque<std::future<Result>> pending_;
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_WORK_POOL_H_
