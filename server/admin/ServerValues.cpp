/*
 * Validation and saving of the library name, the server address and the listening port. The
 * refusal functions return text for the administrator and an empty string for acceptance;
 * AddressRefusal also hands back the parsed port. Each Save function passes SaveSettingsChange a
 * change that returns its own undo, so a failed save leaves the settings in memory as they were
 * before.
 */
#include "server/admin/ServerValues.h"

#include "platform/Socket.h"
#include "server/admin/NameRule.h"
#include "server/admin/SettingsSave.h"
#include "server/store/CWexmoorDoc.h"

namespace {

constexpr int kNotANumber = -1;
constexpr int kTooLarge = -2;
constexpr int kMaxPort = 65535;
constexpr const char* kPortRule = "\n\nServer Port: a port is a whole number from 1 to 65535";

// The decimal port of `text`, kNotANumber or kTooLarge.
int ParsePort(const std::string& text) {
  // Empty text is not a number, so it gets the same refusal as letters.
  if (text.empty()) return kNotANumber;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kNotANumber;
    value = value * 10 + (c - '0');
    // Stopping as soon as the value passes 65535 keeps long from overflowing: "70000" goes 7, 70,
    // 700, 7000, 70000 and returns kTooLarge, as does a run of twenty nines.
    if (value > kMaxPort) return kTooLarge;
  }
  return static_cast<int>(value);
}

}  // namespace

namespace ServerValues {

std::string LibraryNameRefusal(const std::string& name) {
  if (name.find_first_not_of(" \t") == std::string::npos) return "You must specify a name for the library";
  if (const std::string broken = NameRuleBroken(name); !broken.empty()) {
    return "The library name cannot be used as a folder name\n\nLibrary name: " + broken;
  }
  return "";
}

std::string AddressRefusal(const std::string& address, const std::string& portText, int& port) {
  const int value = ParsePort(portText);
  // A bad port is refused before an empty address is, so the port message wins when both are
  // wrong.
  if (value == kNotANumber) return std::string("Please enter a positive integer.") + kPortRule;
  if (address.empty()) return "You must specify an IP Address";
  // "0" and "000" both parse to 0 and are refused here.
  if (value == 0) return std::string("Server Port must have a value greater than zero") + kPortRule;
  if (value == kTooLarge) return std::string("Server Port must have a value no greater than 65535") + kPortRule;
  port = value;
  return "";
}

std::string PrivilegedPortRefusal(int port) {
  constexpr int kFirstUnprivilegedPort = 1024;
  if (port >= kFirstUnprivilegedPort) return "";
  return "Port " + std::to_string(port) + " is below 1024, which only a privileged program may take; the server " +
         "runs without privilege: give a port from 1024 to 65535";
}

std::string PortTakeRefusal(int port, int listening) {
  if (std::string refusal = PrivilegedPortRefusal(port); !refusal.empty()) return refusal;
  // The port the server already holds is accepted; any other port is tried with a listening socket
  // of backlog 1, and a socket that opens means the port is free.
  if (port == listening || platform::Socket::Listen(static_cast<std::uint16_t>(port), 1).IsOpen()) return "";
  return "Port " + std::to_string(port) + " is in use by another program: give a free port";
}

std::string PortNotice(int port, int before, int listening) {
  // No notice when the port did not change or already matches the one in use.
  if (port == before || port == listening) return "";
  const std::string next = "Wexmoor listens on port " + std::to_string(port) + " from its next start";
  // A listening value of 0 means no server is running, so nothing is kept until a restart.
  if (listening == 0) return next + ".";
  return next + "; until then it keeps port " + std::to_string(listening) +
         ".\nCertificates written from now on carry port " + std::to_string(port) +
         ": restart Wexmoor before handing them out.";
}

bool SaveLibraryName(CWexmoorDoc& document, const std::string& name, bool tellUser) {
  // The change records the old name before setting the new one and returns a closure that puts the
  // old name back if the save fails.
  return SaveSettingsChange(document, [&name](ServerSettings& settings) {
    const std::string before = settings.GetLibraryName();
    settings.SetLibraryName(name);
    return [before](ServerSettings& undo) { undo.SetLibraryName(before); };
  }, tellUser);
}

bool SaveAddressAndPort(CWexmoorDoc& document, const std::string& address, int port, bool tellUser) {
  return SaveSettingsChange(document, [&address, port](ServerSettings& settings) {
    const std::string oldAddress = settings.GetServerAddress();
    const int oldPort = settings.GetPort();
    settings.SetServerAddress(address);
    settings.SetPort(port);
    return [oldAddress, oldPort](ServerSettings& undo) {
      undo.SetServerAddress(oldAddress);
      undo.SetPort(oldPort);
    };
  }, tellUser);
}

}  // namespace ServerValues
