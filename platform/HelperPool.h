#pragma once
// A few threads shared by every large file's disk work (reading ahead of a send,
// writing behind a receipt), so that the threads a server holds do not grow with
// its transfers. A job on it never waits for its caller: it does what there is to
// do and returns, and its caller runs it again when there is more. A job kicked
// again goes back to the thread that ran it last when that thread is idle, else
// to the one idle the shortest time: its buffers stay in that core's cache, as
// they would with a thread of its own.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class PooledJob;

class HelperPool {
 public:
  static constexpr std::size_t kMostThreads = 8;

  // Up to `threads` threads, each started when a job finds the others busy.
  explicit HelperPool(std::size_t threads);
  ~HelperPool();   // joins the threads; no job may be queued any more
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // One thread per core, 2 to kMostThreads.
  static std::size_t DefaultThreads();

 private:
  friend class PooledJob;
  struct Worker {
    std::thread thread;
    std::condition_variable woken;
    PooledJob* handed = nullptr;          // the job to run next
    const PooledJob* current = nullptr;   // the job it runs, until it is back in the pool
    bool idle = false;
  };

  // Hands `job` to an idle thread, a new one or the queue; false when the pool
  // has no thread and none could be started.
  bool Queue(PooledJob& job);
  // The thread to hand `job` to: the one that ran it last when that one is idle
  // or only finishing it, else the one idle the shortest time; null when none is.
  // Caller holds mutex_.
  Worker* TakeThreadFor(const PooledJob& job);
  void Work(Worker& self);

  std::mutex mutex_;
  std::deque<PooledJob*> jobs_;       // waiting for a thread
  std::vector<Worker*> idle_;         // the one idle the shortest time last
  bool stopping_ = false;
  const std::size_t most_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

// One piece of work run on a pool whenever it is kicked, never twice at once: a
// kick while it runs makes it run once more.
class PooledJob {
 public:
  PooledJob(HelperPool& pool, std::function<void()> work) : pool_(pool), work_(std::move(work)) {}
  // Waits for a run under way or queued.
  ~PooledJob() { WaitIdle(); }
  PooledJob(const PooledJob&) = delete;
  PooledJob& operator=(const PooledJob&) = delete;

  // Runs the work on the pool soon (on the caller's thread when the pool has none).
  void Kick();
  // Waits until no run is under way or queued.
  void WaitIdle();

 private:
  friend class HelperPool;
  void RunQueued();

  HelperPool& pool_;
  std::function<void()> work_;
  HelperPool::Worker* lastWorker_ = nullptr;   // guarded by the pool's mutex
  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;   // queued or running
  bool again_ = false;     // kicked while running
};

}  // namespace platform
