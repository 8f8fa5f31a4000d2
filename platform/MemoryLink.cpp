/*
 * Connects a MemoryLink end to OpenSSL as a custom BIO. Each BIO's data is the End held inside the
 * link, so the write, read and control callbacks find the link and side without any lookup. Writes
 * go straight into the other end's queue. Reads take what is queued; when nothing is, they mark
 * the BIO for a retry unless the other end is closed, which gives end of stream. A thread waiting
 * for input uses WaitReadable, and Write, Wake and Close all notify the one condition variable.
 */
#include "platform/MemoryLink.h"

#include <openssl/bio.h>

#include <algorithm>
#include <chrono>

#include "platform/BioMethod.h"

namespace platform {

namespace {

using EndOf = MemoryLink::End;

// All or nothing: success reports every byte written, and once either end is closed it returns 0
// with no retry flag, so the session sees a failure rather than a would-block.
int LinkWrite(BIO* bio, const char* data, std::size_t length, std::size_t* written) {
  BIO_clear_retry_flags(bio);
  const auto* end = static_cast<const EndOf*>(BIO_get_data(bio));
  if (!end->link->Write(end->side, data, length)) return 0;
  *written = length;
  return 1;
}

// Returns 1 when bytes were taken, 0 with a retry flag when none wait but the other end is open,
// and 0 without the flag at end of stream.
int LinkRead(BIO* bio, char* buffer, std::size_t length, std::size_t* read) {
  BIO_clear_retry_flags(bio);
  const auto* end = static_cast<const EndOf*>(BIO_get_data(bio));
  bool ended = false;
  *read = end->link->Read(end->side, buffer, length, ended);
  if (*read > 0) return 1;
  if (!ended) BIO_set_retry_read(bio);
  return 0;
}

// Flush succeeds because nothing is buffered here. EOF is 1 as soon as the other end is closed,
// whether or not bytes still wait, and every other command answers 0.
long LinkControl(BIO* bio, int command, long, void*) {
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_CTRL_EOF) {
    const auto* end = static_cast<const EndOf*>(BIO_get_data(bio));
    return end->link->IsOpen(1 - end->side) ? 0 : 1;
  }
  return 0;
}

// Made once, on first use, through a thread-safe static; if making it fails it stays null, and
// NewBio then returns null every time.
BIO_METHOD* LinkMethod() {
  static BIO_METHOD* const method = NewSourceSinkMethod("wexmoor memory link", LinkWrite, LinkRead, LinkControl);
  return method;
}

}  // namespace

bio_st* MemoryLink::NewBio(int side) {
  BIO* bio = LinkMethod() != nullptr ? BIO_new(LinkMethod()) : nullptr;
  if (bio == nullptr) return nullptr;
  // Points into `ends_` of this link, so the link must outlive the BIO.
  BIO_set_data(bio, &ends_[side]);
  BIO_set_init(bio, 1);
  return bio;
}

bool MemoryLink::Write(int side, const char* data, std::size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_[0] || closed_[1]) return false;
    // End `side` fills the other end's queue: a write from end 0 goes to toward_[1], which end 1
    // reads.
    toward_[1 - side].insert(toward_[1 - side].end(), data, data + length);
  }
  // Notified after the lock is dropped, so woken waiters do not block on the mutex straight away.
  changed_.notify_all();
  return true;
}

std::size_t MemoryLink::Read(int side, char* buffer, std::size_t length, bool& ended) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<char>& queued = toward_[side];
  // With 5 bytes queued and `length` 3, 3 are taken and 2 stay. `ended` is set only when nothing
  // was taken, so queued bytes drain before end of stream is reported.
  const std::size_t taken = std::min(length, queued.size());
  std::copy_n(queued.begin(), taken, buffer);
  queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(taken));
  ended = taken == 0 && closed_[1 - side];
  return taken;
}

bool MemoryLink::WaitReadable(int side, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock before sleeping, so a notify that came earlier is not
  // lost. `woken_` is never cleared, so after Wake every wait returns at once.
  const auto ready = [&] { return closed_[0] || closed_[1] || woken_[side] || !toward_[side].empty(); };
  if (timeoutMs < 0) {
    changed_.wait(lock, ready);
    return true;
  }
  // False only when the time runs out with the predicate still false.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

void MemoryLink::Wake(int side) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_[side] = true;
  }
  changed_.notify_all();
}

void MemoryLink::Close(int side) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_[side] = true;
  }
  changed_.notify_all();
}

bool MemoryLink::IsOpen(int side) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !closed_[side];
}

}  // namespace platform
