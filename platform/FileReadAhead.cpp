/*
 * Produces a file's first bytes as prepared pieces: without a pool Next reads each into the one
 * buffer on demand, with one a pooled job fills free ring buffers ahead and Next takes filled
 * ones. Read serves both paths and ends both by zeroing left_.
 */
#include "platform/FileReadAhead.h"

#include <algorithm>
#include <utility>

namespace platform {

FileReadAhead::FileReadAhead(const FileDescriptor& file, std::int64_t size, std::size_t pieceBytes, Prepare prepare,
                             HelperPool* pool)
    : file_(file),
      prepare_(std::move(prepare)),
      pieceBytes_(pieceBytes),
      left_(std::max<std::int64_t>(size, 0)),
      ring_(pool != nullptr ? kThreadedBuffers : 1, pieceBytes) {
  if (pool == nullptr) return;
  job_.emplace(*pool, [this] { ReadAhead(); });
  // Kicked at once so the first pieces are read before Next asks.
  job_->Kick();
}

FileReadAhead::~FileReadAhead() {
  ring_.Stop();
  job_.reset();
}

std::span<const char> FileReadAhead::Next() {
  // The piece given out last goes back first; the job is kicked only when Empty returns true.
  const bool worthReading = taken_ != nullptr && ring_.Empty(std::exchange(taken_, nullptr));
  if (job_) {
    if (worthReading) job_->Kick();
    const std::optional<BufferRing::Piece> piece = ring_.Filled();
    if (!piece) return {};
    taken_ = piece->buffer;
    return {piece->buffer, piece->length};
  }
  if (left_ == 0) return {};
  taken_ = ring_.Free();
  return {taken_, Read(taken_)};
}

void FileReadAhead::ReadAhead() {
  while (left_ > 0) {
    char* const buffer = ring_.TryFree();
    // No free buffer: the run returns without End, and a later kick from Next resumes it.
    if (buffer == nullptr) return;
    const std::size_t length = Read(buffer);
    if (length == 0) {
      ring_.Empty(buffer);
      break;
    }
    ring_.Fill(BufferRing::Piece{buffer, 0, length});
  }
  ring_.End();
}

std::size_t FileReadAhead::Read(char* buffer) {
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(pieceBytes_)));
  if (!file_.ReadExactly(buffer, length)) {
    left_ = 0;
    return 0;
  }
  prepare_(buffer, length);
  left_ -= static_cast<std::int64_t>(length);
  return length;
}

}  // namespace platform
