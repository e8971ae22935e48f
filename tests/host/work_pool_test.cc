// Tests of the run's work threads: results taken in the order given whichever finishes
// first, the work done on the caller's thread where no thread can be had, and a pool's end
// that waits for the task in hand.
#include "host/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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

// A run that ends early lets its pools go: the pool's end returns only once no thread of
// its own runs, the task in hand finished and the tasks not yet begun dropped. The task in
// hand goes on only once the later ones are gone, dropped unrun (or after a long bound, so
// a pool that ran them instead fails rather than hangs).
TEST(WorkPoolTest, ItsEndWaitsForTheTaskInHandAndDropsTheRest) {
  std::atomic<bool> laterGone{false};
  std::atomic<bool> finished{false};
  std::atomic<int> laterRan{0};
  {
    WorkPool pool(1);
    if (pool.threads() < 1)
      GTEST_SKIP() << "this host gave no thread";
    std::promise<void> started;
    pool.post([&] {
      started.set_value();
      auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!laterGone.load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
      finished = true;
    });
    {
      std::shared_ptr<int> held(new int(0), [&laterGone](const int* p) {
        delete p;
        laterGone = true;
      });
      for (int i = 0; i < 3; ++i)
        pool.post([&laterRan, held] { ++laterRan; });
    }
    started.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(laterGone.load());
  EXPECT_EQ(laterRan.load(), 0);
}

}  // namespace
}  // namespace siftlist
