/*
 * Sorts each document of a check-out into two kinds, using the highest version the displayed list
 * holds for that name. Ticked versions lower than that are recorded as older choices and asked for
 * as they are. Every other document not held is recorded with its listed version and asked for as
 * version 0, and Note later compares that record with the version that came.
 */
#include "client/document/CheckOutVersions.h"

namespace {

// The greatest version number `shown` lists for `name`; 0 when it lists none.
int LatestShown(const VersionedDocumentList& shown, const std::string& name) {
  // A name the list does not hold stays at 0. A chosen version 1 then counts as the latest and is
  // asked for as 0.
  int latest = 0;
  for (int d = 0; d < shown.GetCount(); ++d) {
    const VersionedDocument& document = *shown.GetAt(d);
    for (int k = 0; k < document.GetVersionCount(); ++k) {
      const DocumentVersionEntry& version = *document.GetVersion(k);
      if (version.GetName() == name && version.GetVersion() > latest) latest = version.GetVersion();
    }
  }
  return latest;
}

}  // namespace

CheckOutVersions::CheckOutVersions(const ProjectDocumentList& chosen, const VersionedDocumentList& shown) {
  for (int i = 0; i < chosen.GetCount(); ++i) {
    const DocumentVersionEntry& entry = *chosen.GetAt(i);
    // A held version is fetched again as it is held.
    if (entry.IsCheckedOut()) continue;
    const int latest = LatestShown(shown, entry.GetName());
    // For example, "spec" at 2 with 3 listed is recorded as an older choice (2, 3). At 3 it is
    // asked for as the latest.
    if (entry.GetVersion() < latest) {
      older_.push_back({entry.GetName(), entry.GetVersion(), latest});
    } else {
      latestShown_[entry.GetName()] = entry.GetVersion();
    }
  }
}

int CheckOutVersions::Asked(const DocumentVersionEntry& entry) const {
  // Only names recorded as the latest are asked for as 0. Older choices, held entries and unknown
  // entries keep their own version.
  return latestShown_.count(entry.GetName()) > 0 ? 0 : entry.GetVersion();
}

std::optional<std::string> CheckOutVersions::Note(const std::string& name, int checkedOut) const {
  const auto shown = latestShown_.find(name);
  // A name that was not asked for as the latest, or one whose version came as listed, gives no
  // note.
  if (shown == latestShown_.end() || shown->second == checkedOut) return std::nullopt;
  return name + ": version " + std::to_string(checkedOut) + " checked out; your list showed " +
         std::to_string(shown->second);
}
