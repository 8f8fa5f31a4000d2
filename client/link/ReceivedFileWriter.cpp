/*
 * Runs the writer's side of the hand-over. Open, Write and Close become pieces queued under one
 * mutex. The thread started in the constructor takes the whole queue at once, decodes and writes
 * it without the lock, then puts the written blocks on the spare list that TakeBlock draws from. A
 * single condition variable carries every change: pieces queued, the queue taken, a run finished,
 * a failure, the end. A failure empties the queue and drops the open file, and every later
 * hand-over returns at once.
 */
#include "client/link/ReceivedFileWriter.h"

#include <fcntl.h>

#include <utility>

ReceivedFileWriter::ReceivedFileWriter(std::size_t blockBytes, Decode decode)
    : blockBytes_(blockBytes), decode_(std::move(decode)), thread_(&ReceivedFileWriter::Run, this) {}

ReceivedFileWriter::~ReceivedFileWriter() {
  {
    std::lock_guard lock(mutex_);
    // Run returns only once the queue is empty, so the join below waits until every piece already
    // queued has been done.
    ending_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

void ReceivedFileWriter::Open(const std::string& path) { Hand({Piece::Kind::Open, path, nullptr, 0}); }

std::unique_ptr<char[]> ReceivedFileWriter::TakeBlock() {
  {
    std::lock_guard lock(mutex_);
    if (!spareBlocks_.empty()) {
      std::unique_ptr<char[]> block = std::move(spareBlocks_.back());
      spareBlocks_.pop_back();
      return block;
    }
  }
  // The bytes are left unset; the caller fills the first `length` of them before Write.
  return std::make_unique_for_overwrite<char[]>(blockBytes_);
}

void ReceivedFileWriter::Write(std::unique_ptr<char[]> block, std::size_t length) {
  Hand({Piece::Kind::Block, std::string(), std::move(block), length});
}

void ReceivedFileWriter::Close() { Hand({Piece::Kind::Close, std::string(), nullptr, 0}); }

bool ReceivedFileWriter::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

bool ReceivedFileWriter::Finish() {
  std::unique_lock lock(mutex_);
  // busy_ is needed because Run empties pieces_ before it writes, so an empty queue alone would
  // let Finish return in the middle of a run.
  changed_.wait(lock, [this] { return pieces_.empty() && !busy_; });
  return !failed_;
}

void ReceivedFileWriter::Hand(Piece piece) {
  std::unique_lock lock(mutex_);
  const bool block = piece.kind == Piece::Kind::Block;
  // Only blocks wait; Open and Close are queued past the limit. With 16 blocks queued, the 17th
  // waits until Run takes the queue. A failure also ends the wait, so a link blocked here is not
  // left waiting for room.
  if (block) changed_.wait(lock, [this] { return queuedBlocks_ < kMaxQueuedBlocks || failed_; });
  if (failed_) return;   // nothing after a failure is written
  if (block) ++queuedBlocks_;
  pieces_.push_back(std::move(piece));
  changed_.notify_all();
}

void ReceivedFileWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !pieces_.empty() || ending_; });
    if (pieces_.empty()) return;
    // Everything queued is written in one go, the link free to queue more meanwhile.
    std::deque<Piece> taken;
    taken.swap(pieces_);
    // Taken blocks no longer count, so the link may queue 16 more while this run is written: up to
    // 2 * kMaxQueuedBlocks blocks under way, the cap of the spare list below.
    queuedBlocks_ = 0;
    busy_ = true;
    changed_.notify_all();
    lock.unlock();
    bool done = true;
    for (Piece& piece : taken) {
      done = Do(piece);
      // Pieces after the failing one are skipped, but their blocks still go back to the spare
      // list.
      if (!done) break;
    }
    lock.lock();
    // Written blocks go back to the link; at most as many as can be under way.
    for (Piece& piece : taken) {
      if (piece.block && spareBlocks_.size() < 2 * kMaxQueuedBlocks) spareBlocks_.push_back(std::move(piece.block));
    }
    taken.clear();
    busy_ = false;
    // Pieces the link queued while this run was written are dropped as well.
    if (!done) {
      failed_ = true;
      queuedBlocks_ = 0;
      pieces_.clear();
      file_.reset();
    }
    changed_.notify_all();
  }
}

bool ReceivedFileWriter::Do(Piece& piece) {
  switch (piece.kind) {
    case Piece::Kind::Open:
      // O_TRUNC empties a file that already exists.
      file_ = std::make_unique<platform::FileDescriptor>(piece.path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      return file_->IsOpen();
    case Piece::Kind::Block:
      decode_(piece.block.get(), piece.length);
      // A block that comes before any Open fails the reply.
      return file_ != nullptr && file_->WriteAll(piece.block.get(), piece.length);
    case Piece::Kind::Close: {
      const bool closed = file_ != nullptr && file_->Close();
      file_.reset();
      return closed;
    }
  }
  return false;
}
