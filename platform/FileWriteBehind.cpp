/*
 * Passes each handed buffer to Write, at once without a pool or from a pooled job draining the
 * ring; Finish waits for that job and starts write-back of the tail.
 */
#include "platform/FileWriteBehind.h"

#include <cerrno>
#include <utility>

namespace platform {

FileWriteBehind::FileWriteBehind(const FileDescriptor& file, std::size_t bufferBytes, Prepare prepare,
                                 HelperPool* pool)
    : file_(file), prepare_(std::move(prepare)), ring_(pool != nullptr ? kThreadedBuffers : 1, bufferBytes) {
  // Only created here; the first Hand whose Fill returns true kicks it.
  if (pool != nullptr) job_.emplace(*pool, [this] { WriteBehind(); });
}

FileWriteBehind::~FileWriteBehind() { Finish(); }

char* FileWriteBehind::Buffer() {
  filling_ = ring_.Free();
  return filling_;
}

void FileWriteBehind::Hand(std::size_t lead, std::size_t length) {
  const BufferRing::Piece piece{std::exchange(filling_, nullptr), lead, length};
  if (job_) {
    if (ring_.Fill(piece)) job_->Kick();
    return;
  }
  Write(piece);
  ring_.Empty(piece.buffer);
}

int FileWriteBehind::Finish() {
  if (job_) {
    // The pieces handed since the last run are written by one more.
    job_->Kick();
    job_->WaitIdle();
  }
  // After a failure the tail's write-back is not started; only error_ is returned.
  if (error_ == 0 && written_ > writtenBack_) {
    file_.StartWriteBack(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
  return error_;
}

void FileWriteBehind::WriteBehind() {
  while (const std::optional<BufferRing::Piece> piece = ring_.TryFilled()) {
    Write(*piece);
    ring_.Empty(piece->buffer);
  }
}

void FileWriteBehind::Write(const BufferRing::Piece& piece) {
  if (error_ != 0) return;
  // The whole buffer, lead included, is prepared, but only the bytes after lead are written.
  prepare_(piece.buffer, piece.lead + piece.length);
  if (!file_.WriteAll(piece.buffer + piece.lead, piece.length)) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  written_ += static_cast<std::int64_t>(piece.length);
  // Example: with 1000-byte pieces write-back first starts after 4195 pieces, since 4,195,000
  // reaches 4,194,304 bytes.
  if (written_ - writtenBack_ >= kWriteBackStep) {
    file_.StartWriteBack(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
}

}  // namespace platform
