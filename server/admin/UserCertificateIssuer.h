#pragma once
// Writes one user's connection certificate as a single step under the document's
// user-table section: the users file is saved with a new logon code and key first
// (which ends the account's open sessions and starts the lock-out trap afresh),
// then the certificate file is written with them. So no file is ever written that
// logs on nowhere: a kill between the two steps leaves no new file, and the
// command, run again, issues one. A file that cannot be written puts the account
// back on its previous certificate, or, when the users file cannot be put back,
// on the new code that file keeps (the reason then says so). While the library serves TLS the certificate
// also pins the server's key (CertificatePin).
#include <string>

class CWexmoorDoc;

class UserCertificateIssuer {
 public:
  enum class Result {
    Written,
    UserAbsent,     // no account with that id: nothing changed
    UsersNotSaved,  // the users file could not be saved: nothing changed, no file written
    FileNotWritten, // the certificate file could not be written: the previous certificate serves again,
                    // unless the reason says the users file could not be put back
  };

  explicit UserCertificateIssuer(CWexmoorDoc& document) : document_(document) {}

  // Issues the certificate of account `userId` into the file `path`; for
  // FileNotWritten `reason` says why the file was not written.
  Result Issue(int userId, const std::string& path, std::string& reason);

  // What the administrator is told when the file at `path` was written, or was not
  // (for the system's `reason`).
  static std::string WrittenText(const std::string& path);
  static std::string NotWrittenText(const std::string& path, const std::string& reason);

 private:
  // Added to the reason when the users file keeps the new code (for the system's `reason`).
  static std::string UsersNotRestoredText(const std::string& reason);

  CWexmoorDoc& document_;
};
