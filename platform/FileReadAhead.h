#pragma once
// Reads a file front to back in pieces, each prepared in place (say, encoded),
// while its caller sends the pieces before: with a pool, jobs on it read ahead
// into a few buffers that go round, so the caller waits only when the disk falls
// behind. Without one, Next reads at once: small files are not worth it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/BufferRing.h"
#include "platform/FileDescriptor.h"
#include "platform/HelperPool.h"

namespace platform {

class FileReadAhead {
 public:
  static constexpr std::size_t kThreadedBuffers = 8;
  // Prepares one piece's bytes in place after they are read.
  using Prepare = std::function<void(char* data, std::size_t length)>;

  // Reads the first `size` bytes of `file` (open for reading; it outlives this) in
  // pieces of `pieceBytes`, the last one shorter; ahead, into kThreadedBuffers
  // buffers, when given a pool.
  FileReadAhead(const FileDescriptor& file, std::int64_t size, std::size_t pieceBytes, Prepare prepare,
                HelperPool* pool);
  // Stops reading ahead and waits for a read under way.
  ~FileReadAhead();
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  // The next piece, prepared, valid until the next call; empty after the last one
  // or once a read failed (the file ended early).
  std::span<const char> Next();

 private:
  // The pooled job: reads into the free buffers until none is left.
  void ReadAhead();
  // Reads and prepares the next piece into `buffer`; its length, 0 when the read failed.
  std::size_t Read(char* buffer);

  const FileDescriptor& file_;
  Prepare prepare_;
  const std::size_t pieceBytes_;
  std::int64_t left_;   // the reading side's own
  BufferRing ring_;
  char* taken_ = nullptr;   // what Next gave out last
  std::optional<PooledJob> job_;
};

}  // namespace platform
