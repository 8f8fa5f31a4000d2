/*
 * The filler takes free buffers with Free or TryFree and queues them with Fill. The emptier takes
 * them in fill order with Filled or TryFilled and hands them back with Empty. Both sides share one
 * mutex and one condition variable, so every wake-up is notify_all and each waiter rechecks its
 * own predicate.
 */
#include "platform/BufferRing.h"

namespace platform {

BufferRing::BufferRing(std::size_t count, std::size_t bufferBytes) {
  for (std::size_t i = 0; i < count; ++i) {
    buffers_.push_back(std::make_unique_for_overwrite<char[]>(bufferBytes));
    free_.push_back(buffers_.back().get());
  }
}

char* BufferRing::Free() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
  return TakeFreeLocked();
}

char* BufferRing::TryFree() {
  std::lock_guard lock(mutex_);
  return TakeFreeLocked();
}

char* BufferRing::TakeFreeLocked() {
  // Once stopped, nothing is handed out, even while buffers are free.
  if (stopped_ || free_.empty()) return nullptr;
  char* const buffer = free_.back();
  free_.pop_back();
  return buffer;
}

bool BufferRing::Fill(const Piece& piece) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    filled_.push_back(piece);
    wake = WorthWaking(filled_.size(), free_.empty());
  }
  if (wake) changed_.notify_all();
  return wake;
}

void BufferRing::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

std::optional<BufferRing::Piece> BufferRing::Filled() {
  std::unique_lock lock(mutex_);
  // After End, pieces filled before it still come out; nullopt comes only once the queue is empty.
  changed_.wait(lock, [this] { return ended_ || !filled_.empty(); });
  return TakeFilledLocked();
}

std::optional<BufferRing::Piece> BufferRing::TryFilled() {
  std::lock_guard lock(mutex_);
  return TakeFilledLocked();
}

std::optional<BufferRing::Piece> BufferRing::TakeFilledLocked() {
  if (filled_.empty()) return std::nullopt;
  const Piece piece = filled_.front();
  filled_.pop_front();
  return piece;
}

bool BufferRing::Empty(char* buffer) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    free_.push_back(buffer);
    wake = WorthWaking(free_.size(), filled_.empty());
  }
  if (wake) changed_.notify_all();
  return wake;
}

bool BufferRing::WorthWaking(std::size_t ready, bool callerWaitsNext) const {
  // With 4 buffers a side is woken at 2 ready (2 * 2 >= 4), or at once when the caller has none
  // left to take.
  return callerWaitsNext || 2 * ready >= buffers_.size();
}

void BufferRing::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace platform
