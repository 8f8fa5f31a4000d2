#pragma once
// Puts a backup (LibraryBackup) in the place of a stopped library. The backup is
// verified first and copied beside the root ("<root>.restoring"); by default the
// library's current accounts (the users file, with every logon code and key), its
// groups and its TLS identity take the place of the backup's in the copy, so that
// nobody who logged on since the backup is locked out and an account deleted since
// stays deleted. Then the copy and the root swap names in one step, and the library
// as it was stays beside the root under a dated name. A restore cut short at any
// step is ended by the server's next start or the next restore (RestoreLeftover).
#include <string>

#include "server/admin/LibraryVerifier.h"

class CWexmoorDoc;

class LibraryRestore {
 public:
  struct Outcome {
    bool done = false;
    std::string text;   // what was rolled back and where the library as it was is kept, or why not
  };
  // The files that are the accounts, their groups and the TLS identity of a library.
  static const char* const kAccountFiles[];

  // `document` is the stopped library, opened with its records; it is not saved
  // on its shutdown after a restore (its files are the backup's then).
  explicit LibraryRestore(CWexmoorDoc& document) : document_(document) {}

  // Restores the backup in `folder`, which the one who asked names `namedFolder`;
  // with `withAccounts` the backup's accounts, groups and TLS identity are taken too.
  Outcome Restore(const std::string& folder, const std::string& namedFolder, bool withAccounts);

 private:
  // Copies the backup's root into `staging` and the kept files of the root over it.
  std::string Stage(const std::string& backupRoot, const std::string& staging, bool withAccounts) const;
  static std::string Counts(const LibraryVerifier::Report& report);
  // For a restore with the backup's accounts: the accounts whose certificates, made
  // since the backup or with another TLS key, the backup does not know; "" for none.
  std::string NewCertificatesText(const CWexmoorDoc& backup) const;

  CWexmoorDoc& document_;
};
