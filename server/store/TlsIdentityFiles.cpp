#include "server/store/TlsIdentityFiles.h"

#include <cerrno>
#include <vector>

#include "common/SystemReason.h"
#include "platform/AtomicFile.h"
#include "platform/TlsContext.h"
#include "platform/TlsCredentials.h"
#include "platform/fs.h"
#include "server/store/TlsSettings.h"

namespace {

// The mark sits directly in the root, beside the pair, so one folder sync covers both of them.
std::string MarkPath(const std::string& rootPath) { return rootPath + "/" + TlsIdentityFiles::kSwitchMarkName; }

std::string Next(const std::string& path) { return path + TlsIdentityFiles::kNextSuffix; }

// The pair's files, key first: the key is what a certificate without it cannot serve.
std::vector<std::string> PairPaths(const std::string& rootPath) {
  return {TlsSettings::KeyPath(rootPath), TlsSettings::CertificatePath(rootPath)};
}

// The temporaries of AtomicFile (".<name>.tmp-...") beside the pair's files, their
// ".next" files and the mark.
bool IsTlsTemporary(const std::string& name) {
  for (const char* file : {TlsSettings::kCertificateFileName, TlsSettings::kKeyFileName, TlsIdentityFiles::kSwitchMarkName}) {
    if (name.rfind(std::string(".") + file + ".", 0) == 0) return true;
  }
  return false;
}

// Renames the ".next" files over the pair; the mark goes last.
std::string RollForward(const std::string& rootPath) {
  for (const std::string& path : PairPaths(rootPath)) {
    // A missing ".next" file is skipped, so a roll forward that was cut off after renaming the key
    // can be run again and only renames the certificate.
    if (platform::fs::Exists(Next(path)) && !platform::fs::RenameOver(Next(path), path)) {
      return "The new TLS file " + Next(path) + " could not replace " + path;
    }
  }
  // The first sync makes the renames durable before the mark goes. When a rename or this step
  // fails, the mark stays and the next Settle tries again.
  if (!platform::fs::SyncPath(rootPath) || !platform::fs::DeleteFile(MarkPath(rootPath)) ||
      !platform::fs::SyncPath(rootPath)) {
    return "The TLS switch mark " + MarkPath(rootPath) + " could not be removed";
  }
  return "";
}

}  // namespace

bool TlsIdentityFiles::Exists(const std::string& rootPath) {
  // Either file alone counts, so a lone key or a lone certificate is reported as an existing pair.
  return platform::fs::Exists(TlsSettings::CertificatePath(rootPath)) ||
         platform::fs::Exists(TlsSettings::KeyPath(rootPath));
}

std::string TlsIdentityFiles::Make(const std::string& rootPath, const std::string& serverName, bool renew) {
  // Settling first finishes any switch a kill cut short, so the existence check below sees the
  // pair that is really in force.
  if (const std::string problem = Settle(rootPath); !problem.empty()) return problem;
  if (!renew && Exists(rootPath)) {
    return "The library already has a TLS key (" + TlsSettings::KeyPath(rootPath) + "); to replace it: tls-init --renew";
  }
  std::string certificatePem, keyPem, error;
  if (!platform::TlsCredentials::Make(serverName, certificatePem, keyPem, error)) {
    return "No TLS key could be made: " + error;
  }
  return Place(rootPath, certificatePem, keyPem);
}

std::string TlsIdentityFiles::Import(const std::string& rootPath, const std::string& certificatePath,
                                     const std::string& keyPath) {
  std::string error;
  // The files are checked before the root is touched, so unusable files change nothing. Import has
  // no renew check and replaces any existing pair.
  if (platform::TlsContext::ForServer(certificatePath, keyPath, error) == nullptr) {
    return "The files cannot serve TLS: " + error;
  }
  std::string certificatePem, keyPem;
  if (!platform::fs::ReadWholeFile(certificatePath, certificatePem) ||
      !platform::fs::ReadWholeFile(keyPath, keyPem)) {
    return "The certificate or the key cannot be read";
  }
  if (const std::string problem = Settle(rootPath); !problem.empty()) return problem;
  return Place(rootPath, certificatePem, keyPem);
}

std::string TlsIdentityFiles::Settle(const std::string& rootPath) {
  if (platform::fs::Exists(MarkPath(rootPath))) {
    if (std::string problem = RollForward(rootPath); !problem.empty()) return problem;
  }
  std::vector<platform::fs::FolderEntry> entries;
  // A root that cannot be listed is reported as settled.
  if (!platform::fs::ListFolder(rootPath, entries)) return "";
  std::string problem;
  for (const platform::fs::FolderEntry& entry : entries) {
    const std::string path = rootPath + "/" + entry.name;
    bool leftover = !entry.isFolder && IsTlsTemporary(entry.name);
    for (const std::string& pairPath : PairPaths(rootPath)) leftover = leftover || path == Next(pairPath);
    // The loop keeps deleting after a failure; the message names only the last path that could not
    // be removed.
    if (leftover && !platform::fs::DeleteFile(path)) problem = "The TLS temporary " + path + " could not be removed";
  }
  return problem;
}

std::string TlsIdentityFiles::Place(const std::string& rootPath, const std::string& certificatePem,
                                    const std::string& keyPem) {
  const std::string keyPath = TlsSettings::KeyPath(rootPath);
  const std::string certificatePath = TlsSettings::CertificatePath(rootPath);
  // Named with the failed write's reason, taken before the clean-up can change errno.
  const auto forget = [&rootPath](const std::string& problem) {
    const std::string reason = SystemReason::Of(errno);
    // Settle runs without a mark here, so it deletes the ".next" files and temporaries, including
    // a half-written mark's temporary.
    Settle(rootPath);   // no mark yet: the pieces go, the old pair stays
    return problem + " (" + reason + "); the TLS key stays as it was";
  };
  if (!platform::AtomicFile::WriteOwnerOnly(Next(keyPath), keyPem)) {
    return forget("The key " + keyPath + " could not be written");
  }
  if (!platform::AtomicFile::WriteOwnerOnly(Next(certificatePath), certificatePem)) {
    return forget("The certificate " + certificatePath + " could not be written");
  }
  // From here on the new pair is the library's, even when a kill ends this now.
  if (!platform::AtomicFile::WriteOwnerOnly(MarkPath(rootPath), "")) {
    return forget("The TLS key could not be switched: " + MarkPath(rootPath) + " could not be written");
  }
  return RollForward(rootPath);
}
