/*
 * Opens, hands over and reports the socket and context that TLS connections are served with. Start
 * gives the listener thread what the saved settings serve. Change, called by the administration,
 * opens a context and socket under mutex_ before it saves, parks them in pending_ and wakes the
 * listener. The listener's TakeChange then swaps them into its Serving and signals taken_. Stop
 * ends the handover, so later changes are only saved. heldPort_ lets Open reuse the listener's
 * socket when the port stays the same.
 */
#include "server/engine/connections/TlsListener.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/TlsContext.h"
#include "server/engine/connections/StartSockets.h"

namespace {

constexpr const char* kNotSaved = "the TLS settings could not be saved";
// Prefixed to Open's error when TLS cannot be served.
constexpr const char* kNotServed = "TLS is not served: ";
// The listener, woken, takes a change at its next turn.
constexpr std::chrono::seconds kHandoverBound{5};

}  // namespace

std::optional<TlsListener::Handover> TlsListener::Open(const TlsSettings& settings, const std::string& rootPath,
                                                       std::string& error) const {
  Handover handover;
  // Off yields an empty Serving, so taking this handover stops TLS from being served.
  if (settings.GetMode() == TlsSettings::Mode::Off) {
    handover.line = "TLS off: plain connections only";
    return handover;
  }
  handover.serving.context = platform::TlsContext::ForServer(TlsSettings::CertificatePath(rootPath),
                                                             TlsSettings::KeyPath(rootPath), error);
  if (!handover.serving.context) return std::nullopt;
  handover.port = settings.PortFor(libraryPort_);
  handover.line = "TLS " + std::string(TlsSettings::ModeText(settings.GetMode())) + " on port " +
                  std::to_string(handover.port) + ", certificate fingerprint " + TlsSettings::Fingerprint(rootPath);
  // A port equal to the one the listener already listens on opens no second socket; TakeChange
  // moves the held socket into the handover instead.
  if (handover.port == heldPort_) {
    handover.keepSocket = true;
    return handover;
  }
  // Cleared so that when the port is out of range and Listen is never called, the reason reads
  // "outside 1-65535": port 70000 gives "cannot listen on port 70000: outside 1-65535".
  errno = 0;
  if (handover.port >= 1 && handover.port <= 65535) {
    handover.serving.socket = platform::Socket::Listen(static_cast<std::uint16_t>(handover.port), ListenBacklog());
  }
  if (!handover.serving.socket.IsOpen()) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "outside 1-65535";
    error = "cannot listen on port " + std::to_string(handover.port) + ": " + reason;
    return std::nullopt;
  }
  return handover;
}

TlsListener::Serving TlsListener::Start(const std::string& rootPath, int libraryPort,
                                        std::function<void(const std::string&)> report) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = std::move(report);
  // What a change made before saved is on disk now.
  pending_.reset();
  running_ = true;
  libraryPort_ = libraryPort;
  // 0 means no socket is held, so Open below listens afresh rather than keeping one.
  heldPort_ = 0;
  const std::optional<TlsSettings> settings = TlsSettings::Load(rootPath);
  if (!settings) {
    report_(std::string("The TLS settings ") + TlsSettings::kFileName +
           " cannot be read: TLS is not served and plain logons are refused");
    // Unreadable settings refuse plain logons even though TLS is not served.
    plainRefused_ = true;
    return Serving();
  }
  plainRefused_ = settings->GetMode() == TlsSettings::Mode::Required;
  // Off serves nothing and reports nothing.
  if (settings->GetMode() == TlsSettings::Mode::Off) return Serving();
  const std::string refusal = plainRefused_ ? "; plain logons are refused" : "";
  std::string error;
  std::optional<Handover> opened = Open(*settings, rootPath, error);
  if (!opened) {
    report_(kNotServed + error + refusal);
    return Serving();
  }
  // Recorded so that a later Change to the same port keeps this socket.
  heldPort_ = opened->port;
  report_(opened->line);
  return std::move(opened->serving);
}

void TlsListener::TakeChange(Serving& serving) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_) return;
  // When the port is unchanged, the socket the listener holds moves into the handover before
  // serving is overwritten, so it goes on listening.
  if (pending_->keepSocket) pending_->serving.socket = std::move(serving.socket);
  serving = std::move(pending_->serving);
  heldPort_ = pending_->port;
  if (report_) report_(pending_->line);
  pending_.reset();
  // Ends Change's second wait, and the first wait of any Change queued behind it.
  taken_.notify_all();
}

void TlsListener::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With running_ false, Change only saves; notify_all releases any Change waiting for a handover
  // that will not be taken.
  running_ = false;
  heldPort_ = 0;
  report_ = nullptr;
  pending_.reset();
  taken_.notify_all();
}

std::string TlsListener::Change(const TlsSettings& settings, const std::string& rootPath,
                                const std::function<bool()>& save, bool& applied) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto handedOver = [this] { return !pending_ || !running_; };
  // pending_ holds at most one change, so this first waits up to kHandoverBound for the earlier
  // one to be taken.
  taken_.wait_for(lock, kHandoverBound, handedOver);
  applied = running_;
  if (!running_) return save() ? std::string() : kNotSaved;
  if (pending_) return "the listener has not taken the last TLS change yet; try again";
  std::string error;
  // Runs under mutex_ because Open reads heldPort_ and libraryPort_, which Start, TakeChange and
  // Stop write. It comes before save, so a context or port that fails leaves the saved settings as
  // they were.
  std::optional<Handover> opened = Open(settings, rootPath, error);
  if (!opened) return kNotServed + error;
  if (!save()) return kNotSaved;
  pending_ = std::move(opened);
  // Plain refusal follows the new mode at once, before the listener takes the handover.
  plainRefused_ = settings.GetMode() == TlsSettings::Mode::Required;
  listenerWake_.Wake();
  // The command says what holds once the listener serves it.
  taken_.wait_for(lock, kHandoverBound, handedOver);
  return std::string();
}
