/*
 * Keeps the live connection-thread count and the next connection number under one mutex. Each
 * count change notifies the condition variable, so WaitForThreadCount re-checks its limit whenever
 * a thread starts or ends rather than only at its bound.
 */
#include "server/engine/connections/EngineHost.h"

void EngineHost::ResetCounts() {
  std::lock_guard<std::mutex> lock(countMutex_);
  threadCount_ = 0;
  connectionNumber_ = 1;
}

void EngineHost::IncrementThreadCount() {
  std::lock_guard<std::mutex> lock(countMutex_);
  ++threadCount_;
  countChanged_.notify_all();
}

void EngineHost::DecrementThreadCount() {
  std::lock_guard<std::mutex> lock(countMutex_);
  --threadCount_;
  countChanged_.notify_all();
}

int EngineHost::GetThreadCount() const {
  std::lock_guard<std::mutex> lock(countMutex_);
  return threadCount_;
}

bool EngineHost::WaitForThreadCount(int count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(countMutex_);
  // The predicate guards against spurious wake-ups, and wait_for returns its final value: true if
  // the count fell to `count` just as the bound ran out.
  return countChanged_.wait_for(lock, bound, [&] { return threadCount_ <= count; });
}

std::int32_t EngineHost::TakeConnectionNumber() {
  std::lock_guard<std::mutex> lock(countMutex_);
  return connectionNumber_++;
}
