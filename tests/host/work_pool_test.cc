// Tests of the run's work threads: results taken in the order given whichever finishes
// first, the work done on the caller's thread where no thread can be had, and a stop that
// waits for the task in hand.
#include "host/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace siftlist {
namespace {

TEST(WorkPoolTest, ResultsComeInTheOrderGivenWhicheverFinishesFirst) {
  WorkPool pool(3);
  if (pool.threads() < 2)
    GTEST_SKIP() << "this host gave fewer than two threads";
  // The first task ends only once every later one has ended.
  std::atomic<int> laterDone{0};
  InOrder<int> results(pool);
  results.push([&] {
    while (laterDone.load() < 5)
      std::this_thread::yield();
    return 0;
  });
  for (int i = 1; i <= 5; ++i) {
    results.push([&laterDone, i] {
      ++laterDone;
      return i;
    });
  }
  std::vector<int> taken;
  while (results.pending() > 0)
    taken.push_back(results.pop());
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WorkPoolTest, APoolWithoutThreadsDoesEachTaskAsItIsPosted) {
  WorkPool pool(0);
  EXPECT_EQ(pool.threads(), 0u);
  std::thread::id ranOn;
  bool ran = false;
  pool.post([&] {
    ranOn = std::this_thread::get_id();
    ran = true;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A run that ends early stops its pools: stopAll returns only once no thread of theirs runs,
// the task in hand finished.
TEST(WorkPoolTest, StopAllReturnsOnceTheTaskInHandHasFinished) {
  WorkPool pool(1);
  if (pool.threads() < 1)
    GTEST_SKIP() << "this host gave no thread";
  std::promise<void> started;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  pool.post([&] {
    started.set_value();
    while (!release.load())
      std::this_thread::yield();
    finished = true;
  });
  started.get_future().wait();
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  WorkPool::stopAll();
  EXPECT_TRUE(finished.load());
  releaser.join();
}

}  // namespace
}  // namespace siftlist
