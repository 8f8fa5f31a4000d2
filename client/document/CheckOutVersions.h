#pragma once
// Which version each document of a check-out asks the library for. A document ticked
// as the list shows it asks for the latest (version 0): the list may be older than
// the library, and checking out what it shows would build the next version on an old
// one, burying another user's. A version the user chose below the latest the list
// shows, and one the user already holds, is asked for as it is. What the list showed
// is kept, so that the reply can tell when the library's latest was another.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/library/ProjectDocumentList.h"
#include "client/library/VersionedDocumentList.h"

class CheckOutVersions {
 public:
  // A version chosen below the latest the list shows.
  struct OlderChoice {
    std::string name;
    int version = 0;
    int latest = 0;
  };

  // Every document asked for as its entry names it.
  CheckOutVersions() = default;
  // The documents of `chosen`, each as `shown` lists it.
  CheckOutVersions(const ProjectDocumentList& chosen, const VersionedDocumentList& shown);

  // The version the request asks for: 0 (the latest) or the entry's own.
  int Asked(const DocumentVersionEntry& entry) const;
  const std::vector<OlderChoice>& GetOlderChoices() const { return older_; }
  // What the user is told when `name`, asked for as the latest, came as another
  // version than the list showed ("spec4: version 3 checked out; your list showed 2").
  std::optional<std::string> Note(const std::string& name, int checkedOut) const;

 private:
  std::map<std::string, int> latestShown_;   // asked for as the latest: the version the list showed
  std::vector<OlderChoice> older_;
};
