#pragma once
// What the connection engines of a server share: the handler their requests are
// passed to, the count of connection threads alive (what the exit waits for), the
// number of the next accepted connection and the few threads that read and write
// their large files. The server application is one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/Msg.h"
#include "platform/HelperPool.h"

class RTE;

class EngineHost {
 public:
  // Receives every request an engine takes from its inbound queue (5002 aside);
  // true keeps the connection, false ends it.
  using MessageHandler = std::function<bool(RTE& engine, const Msg& request)>;

  EngineHost() = default;
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Install before the first engine runs; engines call it from their threads.
  void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }
  const MessageHandler& GetMessageHandler() const { return handler_; }

  void IncrementThreadCount();
  void DecrementThreadCount();
  int GetThreadCount() const;
  // Waits until no more than `count` connection threads are counted; false after `bound`.
  bool WaitForThreadCount(int count, std::chrono::milliseconds bound) const;
  // The number for the next accepted connection (1, 2, ...).
  std::int32_t TakeConnectionNumber();
  // Shared by all connections; its threads are joined when the host goes.
  platform::HelperPool& GetFilePool() { return filePool_; }

 protected:
  // A new start: no thread counted, the next connection is number 1.
  void ResetCounts();

 private:
  mutable std::mutex countMutex_;
  mutable std::condition_variable countChanged_;
  int threadCount_ = 0;
  std::int32_t connectionNumber_ = 1;
  MessageHandler handler_;
  platform::HelperPool filePool_{platform::HelperPool::DefaultThreads()};
};
