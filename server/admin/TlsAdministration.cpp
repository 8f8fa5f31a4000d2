/*
 * Carries out the administration's TLS commands: making or importing the library's key, setting
 * the TLS mode and port, and describing the current state. Each command takes the document's
 * user-table section and reads the TLS settings afresh from the library's root folder. When a
 * server is running (server_ not null), changes go through its Tls().Change, which is handed the
 * settings save as a callback. Without a running server, the settings file is simply saved and
 * takes effect at the next start. Every command returns an Outcome of success plus the text the
 * administrator is shown.
 */
#include "server/admin/TlsAdministration.h"

#include <cerrno>

#include "common/SystemReason.h"
#include "platform/CriticalSection.h"
#include "server/admin/RunningServer.h"
#include "server/admin/ServerValues.h"
#include "server/engine/connections/TlsListener.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/TlsIdentityFiles.h"

namespace {

// Suffixes for the reported text; kNow is used only when the running server reports the change as
// applied.
constexpr const char* kNextStart = " from the server's next start";
constexpr const char* kNow = " now";
constexpr const char* kUnreadable = "The TLS settings of the library cannot be read: ";

// The port of `text` (1-65535), or 0.
int ParsePort(const std::string& text) {
  // Rejecting empty text, more than five characters or any non-digit before std::stoi keeps it
  // from throwing or overflowing, since five digits are at most 99999; "+443" or " 443" give 0.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int port = std::stoi(text);
  // "70000" parses but exceeds 65535, so it gives 0; "0" and "00000" also give 0, so a zero port
  // is refused like malformed text.
  return port <= 65535 ? port : 0;
}

}  // namespace

TlsAdministration::Outcome TlsAdministration::MakeKey(bool renew) {
  const std::string root = document_.GetRootPath();
  // Held across the key write and KeyStored, so SetMode and certificate issuing, which take the
  // same section, run before or after it, not during it.
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  const std::string problem = TlsIdentityFiles::Make(root, document_.GetSettings().GetServerAddress(), renew);
  if (!problem.empty()) return {false, problem};
  return KeyStored(renew ? "A new TLS key replaces the old one" : "The TLS key is made");
}

TlsAdministration::Outcome TlsAdministration::ImportKey(const std::string& certificatePath,
                                                        const std::string& keyPath) {
  const std::string root = document_.GetRootPath();
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  const std::string problem = TlsIdentityFiles::Import(root, certificatePath, keyPath);
  if (!problem.empty()) return {false, problem};
  return KeyStored("The TLS key of " + keyPath + " is taken");
}

TlsAdministration::Outcome TlsAdministration::KeyStored(const std::string& what) {
  const std::string root = document_.GetRootPath();
  const std::optional<TlsSettings> settings = TlsSettings::Load(root);
  // With no running server nothing is applied here, and the new key is used from the next start.
  if (server_ == nullptr) return {true, KeyMadeText(what, kNextStart)};
  // While TLS is off the key waits for it to be turned on.
  if (!settings || settings->GetMode() == TlsSettings::Mode::Off) return {true, KeyMadeText(what, "")};
  bool applied = false;
  // The settings on disk are unchanged, so the save step given to Change has nothing to write and
  // just reports success.
  const std::string problem = server_->Tls().Change(*settings, root, [] { return true; }, applied);
  // The key stays stored even when the server cannot take it, so the text still reports it, with
  // no "when", and the outcome is false.
  if (!problem.empty()) return {false, KeyMadeText(what, "") + "\nThe running server does not serve it: " + problem};
  return {true, KeyMadeText(what, applied ? kNow : kNextStart)};
}

std::string TlsAdministration::KeyMadeText(const std::string& what, const char* when) const {
  const std::string root = document_.GetRootPath();
  // The fingerprint is read from the key now stored under root.
  std::string text = what + when + "; its fingerprint is " + TlsSettings::Fingerprint(root);
  const std::optional<TlsSettings> settings = TlsSettings::Load(root);
  if (!settings || settings->GetMode() == TlsSettings::Mode::Off) return text;
  std::string names;
  const ServerSettings& users = document_.GetSettings();
  for (int index = 0; index < users.GetUserCount(); ++index) {
    const std::optional<UserAccount> account = users.GetUser(index);
    // Only TCP/IP accounts are listed, as they are the ones told to get new certificates; accounts
    // x and y give "x, y".
    if (account->GetConnectionType() != UserAccount::kTcpIp) continue;
    names += (names.empty() ? "" : ", ") + account->GetName();
  }
  if (names.empty()) return text;
  return text + "\nCertificates made before pin the old key: issue new ones (certificate NAME FILE) for " + names;
}

TlsAdministration::Outcome TlsAdministration::SetMode(const std::string& modeText, const std::string& portText) {
  const std::optional<TlsSettings::Mode> mode = TlsSettings::ParseMode(modeText);
  if (!mode) return {false, "TLS mode: one of off, optional, required (not " + modeText + ")"};
  // -1 marks an absent port text, which keeps the stored TLS port; 0 can only come from ParsePort
  // rejecting the text.
  const int port = portText.empty() ? -1 : ParsePort(portText);
  if (port == 0) return {false, "TLS port: a port is a whole number from 1 to 65535"};
  const int libraryPort = document_.GetSettings().GetPort();
  // Only an explicitly given port is checked here; a kept port is checked after PortFor below.
  if (port == libraryPort) {
    return {false, "TLS port: " + portText + " is the library's plain port; TLS needs a port of its own"};
  }
  const std::string root = document_.GetRootPath();
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  std::optional<TlsSettings> settings = TlsSettings::Load(root);
  if (!settings) return {false, kUnreadable + root + "/" + TlsSettings::kFileName};
  // Turning TLS on needs key files; turning it off never does.
  if (*mode != TlsSettings::Mode::Off && !TlsIdentityFiles::Exists(root)) {
    return {false, "The library has no TLS key yet: make one with tls-init, or take yours with tls-import"};
  }
  settings->SetMode(*mode);
  if (port > 0) settings->SetPort(port);
  // PortFor resolves the effective TLS port, so a stored port left unchanged can still equal the
  // plain port, caught here.
  const int tlsPort = settings->PortFor(libraryPort);
  if (tlsPort == libraryPort) {
    return {false, "TLS port: the library's plain port cannot serve TLS too; give another port"};
  }
  // A running server tries the port itself; a stopped one must find it free at its start.
  if (*mode != TlsSettings::Mode::Off) {
    // Mode Off skips the port checks, and any refusal returns before Apply, so the settings file
    // stays untouched.
    const std::string refusal =
        server_ != nullptr ? ServerValues::PrivilegedPortRefusal(tlsPort) : ServerValues::PortTakeRefusal(tlsPort, 0);
    if (!refusal.empty()) return {false, "TLS port: " + refusal + "; nothing changed"};
  }
  bool applied = false;
  const std::string problem = Apply(*settings, "Failed to save " + root + "/" + TlsSettings::kFileName, applied);
  if (!problem.empty()) return {false, problem};
  return {true, "TLS is " + std::string(TlsSettings::ModeText(*mode)) + (applied ? kNow : kNextStart) + ": " + Summary()};
}

std::string TlsAdministration::Apply(const TlsSettings& settings, const std::string& saveFailure, bool& applied) {
  const std::string root = document_.GetRootPath();
  applied = false;
  // With no server the file is only saved, and errno is read right after the failed Save, giving
  // "Failed to save ROOT/FILE: reason".
  if (server_ == nullptr) return settings.Save(root) ? std::string() : saveFailure + ": " + SystemReason::Of(errno);
  bool saved = true;
  int error = 0;
  const std::string problem = server_->Tls().Change(
      settings, root,
      [&] {
        // errno is captured inside the callback right after Save, because later work in Change may
        // overwrite it before Apply reports it.
        saved = settings.Save(root);
        error = errno;
        return saved;
      },
      applied);
  if (problem.empty()) return problem;
  // saved still true means the save never failed, so the problem came from the server; false means
  // the save failed, and its captured error is reported.
  return (saved ? "The TLS settings stay as they were: " + problem : saveFailure + ": " + SystemReason::Of(error));
}

std::string TlsAdministration::Summary() const {
  const std::string root = document_.GetRootPath();
  const std::optional<TlsSettings> settings = TlsSettings::Load(root);
  if (!settings) return kUnreadable + root + "/" + TlsSettings::kFileName;
  const int libraryPort = document_.GetSettings().GetPort();
  const std::string plain = "plain port " + std::to_string(libraryPort);
  const std::string tls = "TLS port " + std::to_string(settings->PortFor(libraryPort));
  const std::string fingerprint = TlsSettings::Fingerprint(root);
  const std::string key = fingerprint.empty() ? "no TLS key" : "fingerprint " + fingerprint;
  switch (settings->GetMode()) {
    case TlsSettings::Mode::Off: return "TLS off, " + plain + " only, " + key;
    case TlsSettings::Mode::Optional: return "TLS optional, " + plain + " and " + tls + ", " + key;
    case TlsSettings::Mode::Required: return "TLS required, " + tls + " (the " + plain + " refuses logons), " + key;
  }
  // Reached only if the mode holds a value outside the three cases.
  return "";
}
