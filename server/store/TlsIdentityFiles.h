#pragma once
// Puts the server's TLS certificate and private key into a library root (see
// TlsSettings), each readable by its owner only: a new ECDSA P-256 key with a
// self-signed certificate, or an administrator's own PEM certificate (a chain, say
// one an authority signed) and key.
//
// The two files are switched as one pair, so that a kill at any step leaves the old
// pair or the new one: the new files are written whole beside the old ones
// ("<name>.next"), then the mark "WXTlsPair.switch" says the pair is complete, then
// both are renamed over the old ones and the mark removed. Settle, which the library
// runs whenever it is opened, finishes a switch whose mark exists and removes the
// pieces of one that never got its mark (temporaries hold private keys).
#include <string>

class TlsIdentityFiles {
 public:
  static constexpr const char* kSwitchMarkName = "WXTlsPair.switch";
  static constexpr const char* kNextSuffix = ".next";

  // Makes a new key and certificate naming `serverName`. An existing pair is kept
  // unless `renew`. Empty when done; otherwise why not, with nothing changed.
  static std::string Make(const std::string& rootPath, const std::string& serverName, bool renew);
  // Copies the PEM files after checking that a TLS server can use them together.
  static std::string Import(const std::string& rootPath, const std::string& certificatePath,
                            const std::string& keyPath);
  static bool Exists(const std::string& rootPath);

  // Ends a switch a kill interrupted, forward when its mark exists and back when
  // not, and removes every TLS temporary of the root. Empty when the root holds one
  // whole pair or none afterwards; otherwise what could not be done.
  static std::string Settle(const std::string& rootPath);

 private:
  static std::string Place(const std::string& rootPath, const std::string& certificatePem, const std::string& keyPem);
};
