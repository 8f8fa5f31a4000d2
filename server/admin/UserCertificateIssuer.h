#pragma once
// Writes one user's connection certificate as a single step under the document's
// user-table section: the certificate file is written with a new logon code and
// key, then the users file is saved with them. Afterwards either the file exists
// and the saved users file holds its code and key, or no new file exists and the
// account keeps its previous code and key; a kill between the two steps leaves the
// previous certificate valid. While the library serves TLS the certificate also
// pins the server's key (CertificatePin).
#include <string>

class CWexmoorDoc;

class UserCertificateIssuer {
 public:
  enum class Result {
    Written,
    UserAbsent,     // no account with that id: nothing changed
    UsersNotSaved,  // the users file could not be saved: the new file is removed again
    FileNotWritten, // the certificate file could not be written: nothing changed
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
  CWexmoorDoc& document_;
};
