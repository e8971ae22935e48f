// A few threads of the run's own for work that can be shared.
#include "host/work_pool.h"

#include <algorithm>
#include <system_error>

namespace siftlist {
namespace {

// The pools running now, for stopAll; pools are made and ended by the run's own thread.
std::mutex& runningMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<WorkPool*>& running() {
  static std::vector<WorkPool*> pools;
  return pools;
}

}  // namespace

WorkPool::WorkPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // A host short of threads or address space: the work goes on with fewer.
    }
  }
  std::lock_guard<std::mutex> lock(runningMutex());
  running().push_back(this);
}

WorkPool::~WorkPool() {
  stop();
  std::lock_guard<std::mutex> lock(runningMutex());
  std::erase(running(), this);
}

void WorkPool::post(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_)
        return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void WorkPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable())
      thread.join();
  }
}

void WorkPool::stopAll() {
  std::lock_guard<std::mutex> lock(runningMutex());
  for (WorkPool* pool : running())
    pool->stop();
}

}  // namespace siftlist
