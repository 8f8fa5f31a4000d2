#include "platform/FileWriteBehind.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

FileWriteBehind::FileWriteBehind(const FileDescriptor& file, std::size_t bufferBytes, Prepare prepare, bool threaded)
    : file_(file), prepare_(std::move(prepare)), ring_(threaded ? kThreadedBuffers : 1, bufferBytes) {
  if (!threaded) return;
  try {
    thread_ = std::thread(&FileWriteBehind::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had (the system's limit): the caller does the work itself.
  }
}

FileWriteBehind::~FileWriteBehind() { Finish(); }

char* FileWriteBehind::Buffer() {
  filling_ = ring_.Free();
  return filling_;
}

void FileWriteBehind::Hand(std::size_t lead, std::size_t length) {
  const BufferRing::Piece piece{std::exchange(filling_, nullptr), lead, length};
  if (thread_.joinable()) {
    ring_.Fill(piece);
    return;
  }
  Write(piece);
  ring_.Empty(piece.buffer);
}

int FileWriteBehind::Finish() {
  ring_.End();
  if (thread_.joinable()) thread_.join();
  if (error_ == 0 && written_ > writtenBack_) {
    file_.StartWriteBack(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
  return error_;
}

void FileWriteBehind::Run() {
  while (const std::optional<BufferRing::Piece> piece = ring_.Filled()) {
    Write(*piece);
    ring_.Empty(piece->buffer);
  }
}

void FileWriteBehind::Write(const BufferRing::Piece& piece) {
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
