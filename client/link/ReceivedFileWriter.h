#pragma once
// Decodes and writes the files behind one reply on a thread of its own while the
// link reads on: the link hands over each file's blocks as they arrive, at most
// kMaxQueuedBlocks queued behind the run the writer is writing. The writer takes
// everything queued at once. Blocks go round: the link fills one the writer is
// done with rather than fresh memory. The first failure is kept; what follows it
// is dropped. Finish waits until every file handed over is written and closed.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"

class ReceivedFileWriter {
 public:
  static constexpr std::size_t kMaxQueuedBlocks = 16;
  // Decodes one block in place.
  using Decode = std::function<void(char* data, std::size_t length)>;

  // Blocks hold `blockBytes` each.
  ReceivedFileWriter(std::size_t blockBytes, Decode decode);
  // Finishes and joins.
  ~ReceivedFileWriter();
  ReceivedFileWriter(const ReceivedFileWriter&) = delete;
  ReceivedFileWriter& operator=(const ReceivedFileWriter&) = delete;

  // The next file (created or emptied); the blocks that follow go into it.
  void Open(const std::string& path);
  // A block to fill: one written already, else a new one.
  std::unique_ptr<char[]> TakeBlock();
  // Hands over a block from TakeBlock with its first `length` bytes filled; waits
  // while kMaxQueuedBlocks are queued.
  void Write(std::unique_ptr<char[]> block, std::size_t length);
  void Close();
  // A file could not be created, written or closed.
  bool Failed() const;
  // Waits for everything handed over; true when every file was written and closed.
  bool Finish();

 private:
  struct Piece {
    enum class Kind { Open, Block, Close } kind;
    std::string path;
    std::unique_ptr<char[]> block;
    std::size_t length = 0;
  };
  void Hand(Piece piece);
  void Run();
  // Does one piece on the writer's thread; false on a failure.
  bool Do(Piece& piece);

  const std::size_t blockBytes_;
  Decode decode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  std::vector<std::unique_ptr<char[]>> spareBlocks_;
  std::size_t queuedBlocks_ = 0;
  bool busy_ = false;     // the writer works on a piece it took
  bool failed_ = false;
  bool ending_ = false;
  std::unique_ptr<platform::FileDescriptor> file_;   // writer's thread only
  std::thread thread_;
};
