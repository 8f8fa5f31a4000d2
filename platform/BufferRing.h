#pragma once
// A few buffers of one size going round between a thread that fills them and one
// that empties them, so that the two work at once (say, one receiving a file while
// the other writes it): the filler waits only when every buffer is full, the
// emptier only when none is. A waiting side is woken once half the buffers are
// ready for it, not for each one, unless the other side is about to wait too.
// A side run as a pooled job takes without waiting (TryFree, TryFilled) and is
// run again when the other side's Fill or Empty says it is worth it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class BufferRing {
 public:
  struct Piece {
    char* buffer;
    std::size_t lead;     // bytes before the piece's own
    std::size_t length;   // the piece's own bytes, behind the lead
  };

  BufferRing(std::size_t count, std::size_t bufferBytes);
  BufferRing(const BufferRing&) = delete;
  BufferRing& operator=(const BufferRing&) = delete;

  // The filler's side. A buffer to fill; waits while none is free; null once the
  // emptier has stopped.
  char* Free();
  // A free buffer, or null at once when none is (or the emptier has stopped).
  char* TryFree();
  // True when the emptier is worth running, were it not waiting in Filled.
  bool Fill(const Piece& piece);
  // Nothing more will be filled.
  void End();

  // The emptier's side. The next filled piece; waits while none is; none once the
  // filler has ended and every piece is taken.
  std::optional<Piece> Filled();
  // The next filled piece, or none at once when none is.
  std::optional<Piece> TryFilled();
  // Gives a buffer taken from Filled back for filling; true when the filler is
  // worth running, were it not waiting in Free.
  bool Empty(char* buffer);
  // Takes no more pieces: the filler's waits end.
  void Stop();

 private:
  // Whether a side waiting for `ready` buffers is to be woken, given that the
  // side handing them over waits next (it has nothing left to take).
  bool WorthWaking(std::size_t ready, bool callerWaitsNext) const;
  // Caller holds mutex_.
  char* TakeFreeLocked();
  std::optional<Piece> TakeFilledLocked();

  std::vector<std::unique_ptr<char[]>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char*> free_;
  std::deque<Piece> filled_;
  bool ended_ = false;
  bool stopped_ = false;
};

}  // namespace platform
