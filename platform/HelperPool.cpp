/*
 * Runs PooledJobs on threads started on demand: Queue hands a kicked job to a chosen idle worker,
 * to a new worker already holding it, or to the queue, and each worker's loop runs its handed job,
 * then queued ones, then sleeps on the idle list. Worker state is guarded by the pool's mutex;
 * running_ and again_ by the job's own, so kicks during a run become one more run inside
 * RunQueued.
 */
#include "platform/HelperPool.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

namespace platform {

HelperPool::HelperPool(std::size_t threads) : most_(std::max<std::size_t>(threads, 1)) {}

HelperPool::~HelperPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (const std::unique_ptr<Worker>& worker : workers_) worker->woken.notify_one();
  // A worker exits only with nothing handed or queued, so jobs queued before this still run.
  for (const std::unique_ptr<Worker>& worker : workers_) worker->thread.join();
}

std::size_t HelperPool::DefaultThreads() {
  // hardware_concurrency may return 0, giving 2; 16 cores give 8.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, kMostThreads);
}

bool HelperPool::Queue(PooledJob& job) {
  std::unique_lock lock(mutex_);
  if (Worker* const worker = TakeThreadFor(job)) {
    worker->handed = &job;
    lock.unlock();
    worker->woken.notify_one();
    return true;
  }
  if (workers_.size() < most_) {
    auto worker = std::make_unique<Worker>();
    worker->handed = &job;
    try {
      // The worker starts holding the job, so its loop runs it first; unique_ptr keeps the
      // Worker's address valid as workers_ grows.
      worker->thread = std::thread(&HelperPool::Work, this, std::ref(*worker));
      workers_.push_back(std::move(worker));
      return true;
    } catch (const std::system_error&) {
      // No thread to be had (the system's limit): those there are take the job.
      if (workers_.empty()) return false;
    }
  }
  jobs_.push_back(&job);
  return true;
}

HelperPool::Worker* HelperPool::TakeThreadFor(const PooledJob& job) {
  Worker* const last = job.lastWorker_;
  Worker* chosen = nullptr;
  // current == &job means that worker is still finishing this job after RunQueued cleared
  // running_; handed now, it runs it again when its loop comes round.
  if (last != nullptr && last->handed == nullptr && (last->idle || last->current == &job)) {
    chosen = last;
  } else if (!idle_.empty()) {
    chosen = idle_.back();
  }
  // Removed from the idle list here, under the mutex, so Work's own removal after waking skips it.
  if (chosen != nullptr && chosen->idle) {
    idle_.erase(std::find(idle_.begin(), idle_.end(), chosen));
    chosen->idle = false;
  }
  return chosen;
}

void HelperPool::Work(Worker& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    PooledJob* job = std::exchange(self.handed, nullptr);
    if (job == nullptr && !jobs_.empty()) {
      job = jobs_.front();
      jobs_.pop_front();
    }
    if (job == nullptr) {
      if (stopping_) return;
      self.idle = true;
      idle_.push_back(&self);
      self.woken.wait(lock, [&] { return self.handed != nullptr || stopping_; });
      if (self.idle) {   // stopping: nobody took it off the idle list
        idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
        self.idle = false;
      }
      continue;
    }
    // Recorded under the pool's mutex for the next TakeThreadFor; the job runs with it released.
    job->lastWorker_ = &self;
    self.current = job;
    lock.unlock();
    job->RunQueued();
    lock.lock();
    self.current = nullptr;
  }
}

void PooledJob::Kick() {
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
  }
  if (!pool_.Queue(*this)) RunQueued();
}

void PooledJob::RunQueued() {
  for (;;) {
    work_();
    std::lock_guard lock(mutex_);
    // again_ is cleared under the lock, so a kick after this check starts a fresh run through
    // Kick.
    if (!std::exchange(again_, false)) {
      running_ = false;
      // Notified under the lock: the owner may delete the job as soon as it sees it idle.
      idle_.notify_all();
      return;
    }
  }
}

void PooledJob::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

}  // namespace platform
