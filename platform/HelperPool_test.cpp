#include "platform/HelperPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::HelperPool;
using platform::PooledJob;

// More jobs than threads: each runs, and never more at once than the pool has
// threads. Each job waits (bounded against a hang) for a partner, so two run at
// once whenever the pool lets them.
TEST(HelperPoolTest, JobsBeyondItsThreadsTakeTurnsAndAllRun) {
  constexpr int kJobs = 9;
  HelperPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int finished = 0;
  const auto work = [&] {
    std::unique_lock lock(mutex);
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= 2 || finished + running == kJobs; });
    --running;
    ++finished;
    changed.notify_all();
  };
  std::vector<std::unique_ptr<PooledJob>> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.push_back(std::make_unique<PooledJob>(pool, work));
  for (const auto& job : jobs) job->Kick();
  for (const auto& job : jobs) job->WaitIdle();
  EXPECT_EQ(kJobs, finished);
  EXPECT_EQ(2, most);
}

// Kicks while a job runs make it run once more, never twice at once; kicks of an
// idle job each run it.
TEST(HelperPoolTest, KicksWhileAJobRunsRunItOnceMore) {
  HelperPool pool(3);
  std::mutex mutex;
  std::condition_variable changed;
  int runs = 0;
  int inside = 0;
  int mostInside = 0;
  bool release = false;
  PooledJob job(pool, [&] {
    std::unique_lock lock(mutex);
    mostInside = std::max(mostInside, ++inside);
    ++runs;
    changed.notify_all();
    if (runs == 1) changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    --inside;
  });
  job.Kick();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return runs == 1; }));
  }
  job.Kick();
  job.Kick();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  job.WaitIdle();
  EXPECT_EQ(2, runs);
  job.Kick();
  job.WaitIdle();
  EXPECT_EQ(3, runs);
  EXPECT_EQ(1, mostInside);
}

// A job kicked again runs on the thread that ran it last while that one is idle,
// whatever the order of the kicks: its buffers stay in that core's cache.
TEST(HelperPoolTest, AJobKickedAgainReturnsToItsLastThread) {
  constexpr int kJobs = 3;
  HelperPool pool(kJobs);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool together = true;   // the first round holds every job until all run at once
  std::vector<std::thread::id> ranOn(kJobs);
  std::vector<std::unique_ptr<PooledJob>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back(std::make_unique<PooledJob>(pool, [&, i] {
      std::unique_lock lock(mutex);
      ranOn[static_cast<std::size_t>(i)] = std::this_thread::get_id();
      ++running;
      changed.notify_all();
      if (together) changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == kJobs; });
    }));
  }
  for (const auto& job : jobs) job->Kick();
  for (const auto& job : jobs) job->WaitIdle();
  ASSERT_EQ(kJobs, running);
  const std::vector<std::thread::id> first = ranOn;
  together = false;
  for (const int order : {2, 0, 1, 1, 2, 0}) {
    jobs[static_cast<std::size_t>(order)]->Kick();
    jobs[static_cast<std::size_t>(order)]->WaitIdle();
  }
  EXPECT_EQ(first, ranOn);
}

}  // namespace
