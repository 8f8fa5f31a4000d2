#include "platform/FileWriteBehind.h"

#include <cerrno>
#include <utility>

namespace platform {

FileWriteBehind::FileWriteBehind(const FileDescriptor& file, std::size_t bufferBytes, Prepare prepare, bool threaded)
    : file_(file), prepare_(std::move(prepare)) {
  const std::size_t count = threaded ? kThreadedBuffers : 1;
  for (std::size_t i = 0; i < count; ++i) {
    buffers_.push_back(std::make_unique_for_overwrite<char[]>(bufferBytes));
    free_.push_back(buffers_.back().get());
  }
  if (threaded) thread_ = std::thread(&FileWriteBehind::Run, this);
}

FileWriteBehind::~FileWriteBehind() {
  Finish();
  if (thread_.joinable()) thread_.join();
}

char* FileWriteBehind::Buffer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty(); });
  filling_ = free_.back();
  free_.pop_back();
  return filling_;
}

void FileWriteBehind::Hand(std::size_t lead, std::size_t length) {
  const Piece piece{std::exchange(filling_, nullptr), lead, length};
  if (!thread_.joinable()) {
    Write(piece);
    free_.push_back(piece.buffer);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    handed_.push_back(piece);
  }
  changed_.notify_all();
}

int FileWriteBehind::Finish() {
  {
    std::unique_lock lock(mutex_);
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return handed_.empty() && !writing_; });
  }
  if (error_ == 0 && written_ > writtenBack_) {
    file_.StartWriteBack(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
  return error_;
}

void FileWriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !handed_.empty(); });
    if (handed_.empty()) return;
    const Piece piece = handed_.front();
    handed_.pop_front();
    writing_ = true;
    lock.unlock();
    Write(piece);
    lock.lock();
    writing_ = false;
    free_.push_back(piece.buffer);
    changed_.notify_all();
  }
}

void FileWriteBehind::Write(const Piece& piece) {
  if (error_ != 0) return;
  prepare_(piece.buffer, piece.lead + piece.length);
  if (!file_.WriteAll(piece.buffer + piece.lead, piece.length)) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  written_ += static_cast<std::int64_t>(piece.length);
  if (written_ - writtenBack_ >= kWriteBackStep) {
    file_.StartWriteBack(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
}

}  // namespace platform
