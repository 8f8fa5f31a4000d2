#pragma once
// Writes a file piece by piece while its caller receives the next piece: the
// caller fills a free buffer, hands it over, and takes the next. A few buffers go
// round, so the caller waits only when the disk falls behind. Each piece is first
// prepared in place (say, decoded) on the writing side. The written bytes' way to
// the disk is started every few MiB, so that a later fsync has little left to do.
// The first failure is kept and the pieces after it are dropped. The writing
// side is a job on a pool; without one, Hand does the work at once: small files
// are not worth it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/BufferRing.h"
#include "platform/FileDescriptor.h"
#include "platform/HelperPool.h"

namespace platform {

class FileWriteBehind {
 public:
  static constexpr std::size_t kThreadedBuffers = 8;
  static constexpr std::int64_t kWriteBackStep = 4 * 1024 * 1024;
  // Prepares one buffer's bytes in place before they are written.
  using Prepare = std::function<void(char* data, std::size_t length)>;

  // Writes into `file` (open for writing; it outlives this) from buffers of
  // `bufferBytes` each: kThreadedBuffers of them, written behind, given a pool.
  FileWriteBehind(const FileDescriptor& file, std::size_t bufferBytes, Prepare prepare, HelperPool* pool);
  // Finishes.
  ~FileWriteBehind();
  FileWriteBehind(const FileWriteBehind&) = delete;
  FileWriteBehind& operator=(const FileWriteBehind&) = delete;

  // A buffer to fill; waits while every buffer is handed over and not yet written.
  char* Buffer();
  // Hands over the buffer Buffer gave: its first `lead + length` bytes are
  // prepared, then those after `lead` written.
  void Hand(std::size_t lead, std::size_t length);
  // Waits until every piece handed over is written and its way to the disk started;
  // 0 then, else the errno of the first failure. Nothing may be handed over after it.
  int Finish();

 private:
  // The pooled job: writes the filled pieces until none is left.
  void WriteBehind();
  // The writing side's work on one piece.
  void Write(const BufferRing::Piece& piece);

  const FileDescriptor& file_;
  Prepare prepare_;
  BufferRing ring_;
  char* filling_ = nullptr;   // what Buffer gave out last
  // The writing side's own (read by Finish once that side has ended).
  int error_ = 0;
  std::int64_t written_ = 0;
  std::int64_t writtenBack_ = 0;
  std::optional<PooledJob> job_;
};

}  // namespace platform
