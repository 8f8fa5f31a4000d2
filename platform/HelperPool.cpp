#include "platform/HelperPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace platform {

HelperPool::HelperPool(std::size_t threads) : most_(std::max<std::size_t>(threads, 1)) {}

HelperPool::~HelperPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t HelperPool::DefaultThreads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, kMostThreads);
}

bool HelperPool::Queue(PooledJob& job) {
  {
    std::lock_guard lock(mutex_);
    // Idle threads each take one of the jobs queued before this one.
    if (idle_ <= jobs_.size() && threads_.size() < most_) {
      try {
        threads_.emplace_back(&HelperPool::Work, this);
      } catch (const std::system_error&) {
        // No thread to be had (the system's limit): those there are take the job.
        if (threads_.empty()) return false;
      }
    }
    jobs_.push_back(&job);
  }
  queued_.notify_one();
  return true;
}

void HelperPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    PooledJob* const job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    job->RunQueued();
    lock.lock();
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
