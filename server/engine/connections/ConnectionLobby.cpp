#include "server/engine/connections/ConnectionLobby.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace {

using Arrival = FirstMessagePeek::Arrival;

// The order of serving: a whole logon first, nothing sent last.
int ServeRank(Arrival arrival) {
  switch (arrival) {
    case Arrival::Logon: return 0;
    case Arrival::Message: return 1;
    case Arrival::Begun: return 2;
    case Arrival::Quiet: return 3;
    case Arrival::Refused:
    case Arrival::Closed: break;
  }
  return 4;
}

// The order of closing to make room: a begun message first, a whole logon last.
int EvictRank(Arrival arrival) {
  switch (arrival) {
    case Arrival::Refused:
    case Arrival::Closed: return 0;
    case Arrival::Begun: return 1;
    case Arrival::Quiet: return 2;
    case Arrival::Message: return 3;
    case Arrival::Logon: return 4;
  }
  return 4;
}

bool ServedBefore(Arrival a, Arrival b) { return ServeRank(a) < ServeRank(b); }
bool EvictedBefore(Arrival a, Arrival b) { return EvictRank(a) < EvictRank(b); }

}  // namespace

ConnectionLobby::ConnectionLobby(std::size_t capacity, Look look, std::chrono::milliseconds longest,
                                 std::size_t lookers)
    : capacity_(capacity), look_(std::move(look)), longest_(longest), lookers_(lookers) {
  waiting_.reserve(capacity_);
}

void ConnectionLobby::Add(platform::Transport socket, Clock::time_point now) {
  if (capacity_ == 0) return;
  // A TLS arrival's first look runs its handshake's first step: it is looked at
  // with the others in the next Refresh.
  const bool tls = socket.IsTls();
  ConnectionPeer peer{socket.GetSocket().PeerAddress(), socket.GetSocket().PeerPort(), tls};
  Waiting entry{std::move(socket), now, Arrival::Quiet, tls, 0, std::move(peer)};
  const Arrival arrival = tls ? Arrival::Quiet : LookAt(entry);
  // One that has closed or sent garbage takes no one's place.
  if (arrival == Arrival::Refused) ++turnedAway_.refused;
  if (arrival == Arrival::Refused || arrival == Arrival::Closed) return;
  if (waiting_.size() >= capacity_) {
    const auto evicted = waiting_.begin() + static_cast<std::ptrdiff_t>(Best(&EvictedBefore));
    evicted->socket.Close();
    waiting_.erase(evicted);
    ++turnedAway_.evicted;
  }
  entry.arrival = arrival;
  waiting_.push_back(std::move(entry));
}

ConnectionLobby::Arrival ConnectionLobby::LookAt(Waiting& entry) {
  // Counted before the look, so bytes that come during it wake the next wait.
  if (!entry.socket.IsTls()) entry.seen = entry.socket.GetSocket().QueuedBytes();
  return look_(entry.socket);
}

void ConnectionLobby::WaitForNews(const platform::Socket& listening, const platform::Socket& tls, int timeoutMs) {
  WaitForNewsOrWake(listening, tls, nullptr, timeoutMs);
}

void ConnectionLobby::WaitForNews(const platform::Socket& listening, const platform::Socket& tls,
                                  const platform::SocketWake& wake, int timeoutMs) {
  WaitForNewsOrWake(listening, tls, &wake, timeoutMs);
}

std::optional<ConnectionLobby::Clock::time_point> ConnectionLobby::NextExpiry() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().since + longest_;
}

void ConnectionLobby::WaitForNewsOrWake(const platform::Socket& listening, const platform::Socket& tls,
                                        const platform::SocketWake* wake, int timeoutMs) {
  std::vector<const platform::Socket*> sockets{&listening};
  if (tls.IsOpen()) sockets.push_back(&tls);
  const std::size_t listeners = sockets.size();
  std::vector<Waiting*> polled;   // looked at again once the poll says they can be read
  bool lookNow = false;
  for (Waiting& entry : waiting_) {
    // A look at a TLS connection took its bytes off the socket, so a poll of the
    // socket tells when more of a begun message arrive; a plain socket still holds
    // them, so it is told to wake the poll only for bytes beyond those looked at.
    const bool tlsBegun = entry.socket.IsTls() && entry.arrival == Arrival::Begun;
    const bool plainBegun = !entry.socket.IsTls() && entry.arrival == Arrival::Begun &&
                            entry.socket.GetSocket().SetReadableFrom(entry.seen + 1);
    if (tlsBegun || plainBegun) {
      sockets.push_back(&entry.socket.GetSocket());
      polled.push_back(&entry);
    } else if (entry.arrival != Arrival::Quiet) {
      // A whole message waits for a place (or a begun one whose socket took no
      // mark, for its next look): nothing on its socket is news.
      continue;
    } else if (entry.socket.IsTls() && entry.socket.WaitReadable(0)) {
      // Bytes TLS already decrypted are not seen by a poll of the socket.
      entry.readable = true;
      lookNow = true;
    } else {
      sockets.push_back(&entry.socket.GetSocket());
      polled.push_back(&entry);
    }
  }
  std::vector<char> ready;
  const int waitMs = lookNow ? 0 : timeoutMs;
  if (wake != nullptr) {
    platform::Socket::WaitAnyReadable(sockets, waitMs, ready, *wake);
  } else {
    platform::Socket::WaitAnyReadable(sockets, waitMs, ready);
  }
  for (std::size_t i = 0; i < polled.size(); ++i) polled[i]->readable = ready[i + listeners] != 0;
}

void ConnectionLobby::LookAgain() {
  // A whole first message stays what it is until it is served; a quiet one
  // until it can be read.
  std::vector<Waiting*> due;
  bool tls = false;
  for (Waiting& entry : waiting_) {
    if (entry.arrival != Arrival::Begun && !entry.readable) continue;
    due.push_back(&entry);
    tls = tls || entry.socket.IsTls();
  }
  const auto lookAt = [this, &due](std::size_t i) { due[i]->arrival = LookAt(*due[i]); };
  if (tls) {
    lookers_.RunAll(due.size(), lookAt);
  } else {
    // Plain looks only copy what arrived: quicker than waking a thread.
    for (std::size_t i = 0; i < due.size(); ++i) lookAt(i);
  }
}

void ConnectionLobby::Refresh(Clock::time_point now) {
  LookAgain();
  std::size_t kept = 0;
  for (Waiting& entry : waiting_) {
    entry.readable = false;
    const bool expired = now - entry.since > longest_;
    if (entry.arrival == Arrival::Refused) ++turnedAway_.refused;
    else if (expired && entry.arrival != Arrival::Closed) ++turnedAway_.evicted;
    if (entry.arrival == Arrival::Refused || entry.arrival == Arrival::Closed || expired) {
      entry.socket.Close();
      continue;
    }
    if (&waiting_[kept] != &entry) waiting_[kept] = std::move(entry);
    ++kept;
  }
  waiting_.resize(kept);
}

ConnectionLobby::Arrival ConnectionLobby::NextArrival() const {
  const std::size_t next = Best(&ServedBefore);
  return next == waiting_.size() ? Arrival::Quiet : waiting_[next].arrival;
}

platform::Transport ConnectionLobby::TakeNext(ConnectionPeer* peer) {
  const std::size_t next = Best(&ServedBefore);
  if (next == waiting_.size()) return platform::Transport();
  platform::Transport taken = std::move(waiting_[next].socket);
  if (peer != nullptr) *peer = std::move(waiting_[next].peer);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(next));
  // The engine waits for every byte.
  if (!taken.IsTls()) taken.GetSocket().SetReadableFrom(1);
  return taken;
}

ConnectionLobby::TurnedAway ConnectionLobby::TakeTurnedAway() { return std::exchange(turnedAway_, TurnedAway{}); }

std::size_t ConnectionLobby::Best(bool (*better)(Arrival, Arrival)) const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < waiting_.size(); ++i) {
    if (better(waiting_[i].arrival, waiting_[best].arrival)) best = i;
  }
  return waiting_.empty() ? waiting_.size() : best;
}
