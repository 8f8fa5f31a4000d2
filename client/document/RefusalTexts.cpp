/*
 * Builds the texts the user sees when a library operation is refused or needs confirming: a rename
 * that clashes with a sibling project or a document, a server report of document versions still in
 * use, the questions before deleting documents or a project, and a request the account's role does
 * not allow. The checks that may find nothing return an empty optional, so a caller shows a text
 * only when one comes back. The delete texts always return a question built from the lists or tree
 * passed in.
 */
#include "client/document/RefusalTexts.h"

#include "client/document/AccountRights.h"
#include "client/library/ProjectDocumentList.h"
#include "client/library/ProjectNode.h"
#include "client/library/ProjectTree.h"
#include "client/library/VersionedDocumentList.h"
#include "common/RequestTable.h"
#include "common/StringHelpers.h"

namespace {

constexpr const char* kDependentMark = "] has dependent in project [";
constexpr int kNamesListed = 10;

// Each bracketed "[shown (internal)]" of a dependent line loses its " (internal)".
std::string WithoutInternalNames(const std::string& line) {
  std::string shown;
  std::size_t from = 0;
  // Each ']' closes a segment that starts after the previous ']'. Only a " (" inside that segment
  // is cut, so "[Plan (p12)] has dependent in project [X]" becomes "[Plan] has dependent in
  // project [X]". The second ']' keeps its text because the " (" found lies before `from`.
  for (std::size_t close = line.find(']'); close != std::string::npos; close = line.find(']', from)) {
    const std::size_t open = line.rfind(" (", close);
    const std::size_t end = open == std::string::npos || open < from ? close : open;
    shown.append(line, from, end - from).push_back(']');
    from = close + 1;
  }
  return shown + line.substr(from);
}

}  // namespace

std::optional<std::string> RefusalTexts::RenameToSibling(ProjectTree& tree, const std::string& indexName,
                                                         const std::string& name, const std::string& refused) {
  // A parent that cannot be found gives no refusal, and the rename goes ahead unchecked.
  const ProjectNode* parent = tree.FindProjectByPath(ProjectTree::GetParentIndexName(tree.GetRoot(), indexName));
  if (parent == nullptr) return std::nullopt;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    const ProjectNode& sibling = *parent->GetChild(i);
    // Comparing index names keeps the project being renamed from clashing with itself when its
    // name stays the same.
    if (sibling.GetName() == name && sibling.GetIndexName() != indexName) {
      return refused + "\n\"" + parent->GetName() + "\" already holds a project named \"" + name +
             "\". Choose another name, or rename that project first.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> RefusalTexts::RenameDocument(const VersionedDocumentList& documents,
                                                        const std::string& indexName, const std::string& name) {
  const VersionedDocument* renamed = nullptr;
  const VersionedDocument* holder = nullptr;
  // One pass finds both the renamed document, by the index name of its first version, and a
  // document already using the new name. Documents without versions are skipped, and if several
  // match, the last one wins.
  for (int i = 0; i < documents.GetCount(); ++i) {
    const VersionedDocument& document = *documents.GetAt(i);
    if (document.GetVersionCount() == 0) continue;
    const DocumentVersionEntry& first = *document.GetVersion(0);
    if (first.GetIndexName() == indexName) {
      renamed = &document;
    } else if (first.GetName() == name) {
      holder = &document;
    }
  }
  if (renamed == nullptr) return std::nullopt;
  const std::string refused = "\"" + renamed->GetVersion(0)->GetName() + "\" cannot be renamed to \"" + name + "\".\n";
  // The checks run in this order: a name clash, then a copy under an edition, then a referenced
  // version. Only the first that applies is reported, and for a referenced version only the
  // lowest-indexed one is named.
  if (holder != nullptr) {
    return refused + "The project \"" + documents.GetProjectName() + "\" already holds a document named \"" + name +
           "\". Choose another name, or rename that document first.";
  }
  for (int v = 0; v < renamed->GetVersionCount(); ++v) {
    if (renamed->GetVersion(v)->HasInternalProjectName()) {
      return refused + "It is a copy of a document under an edition or supplement, and a copy keeps the name of "
                       "its original. Rename the original instead.";
    }
  }
  for (int v = 0; v < renamed->GetVersionCount(); ++v) {
    if (renamed->GetVersion(v)->HasReferences()) {
      return refused + "Version " + std::to_string(renamed->GetVersion(v)->GetVersion()) +
             " is used by an edition or supplement, which keeps it under this name. Delete that edition or "
             "supplement first, or keep the name.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> RefusalTexts::Dependents(const std::string& report) {
  std::string text;
  bool found = false;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    // A CRLF report is read like an LF one, so the '\r' never ends up in the text or hides a
    // separator line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.find(kDependentMark) == std::string::npos) {
      // Empty lines are dropped too, because find_first_not_of finds nothing in them.
      if (line.find_first_not_of('-') != std::string::npos) text += line + "\n";  // separator lines go
      continue;
    }
    found = true;
    text += WithoutInternalNames(line) + "\n";
  }
  // Without a single dependent line, the report is not a refusal of this kind.
  if (!found) return std::nullopt;
  return text +
         "Each document version above was not deleted: the edition or project named last on its line uses it.\n"
         "Delete that edition or project first, or keep the document.";
}

std::string RefusalTexts::DeleteDocuments(const ProjectDocumentList& documents) {
  const int count = documents.GetCount();
  std::string text = "Delete " + Counted(count, "document", "documents") + " from the project \"" +
                     documents.GetProjectName() + "\", with every version of " + (count == 1 ? "it" : "each") +
                     "?";
  // At most kNamesListed names are shown. With 13 documents, the first 10 are listed, followed by
  // "and 3 more".
  for (int i = 0; i < count && i < kNamesListed; ++i) text += "\n    " + documents.GetAt(i)->GetName();
  if (count > kNamesListed) text += "\n    and " + std::to_string(count - kNamesListed) + " more";
  return text;
}

std::string RefusalTexts::DeleteProject(const std::string& question, const ProjectNode& project,
                                        const DocumentCount& documentCount) {
  struct Tally {
    int projects = 0;
    int documents = 0;
  };
  Tally own;      // the project's own sub-projects and documents
  Tally copies;   // what lies under its editions and supplements
  int editions = 0;
  bool allKnown = true;
  struct Pending {
    const ProjectNode* node;
    bool copy;
  };
  // This is a depth-first walk with an explicit stack. The `copy` flag passes down, so everything
  // below an edition or supplement counts as a copy, the edition's own documents included.
  std::vector<Pending> pending = {{&project, false}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const bool publication = next.node->IsEdition() || next.node->IsSupplement();
    const bool copy = next.copy || publication;
    Tally& tally = copy ? copies : own;
    // Editions and supplements are counted apart and never as sub-projects. The root is not a
    // sub-project of itself, but it does count as an edition when it is one.
    if (publication) {
      ++editions;
    } else if (next.node != &project) {
      ++tally.projects;
    }
    // A node whose document count is unknown adds nothing to the tally and turns on the warning
    // that more documents may be lost.
    if (const std::optional<int> count = documentCount(*next.node)) {
      tally.documents += *count;
    } else {
      allKnown = false;
    }
    for (int i = 0; i < next.node->GetChildCount(); ++i) pending.push_back({next.node->GetChild(i), copy});
  }
  std::string text = question + "\n\"" + project.GetName() + "\" is deleted with " +
                     Counted(own.projects, "sub-project", "sub-projects") + " and " +
                     Counted(own.documents, "document", "documents");
  if (editions > 0) {
    text += ", and " + Counted(editions, "edition or supplement", "editions and supplements") + " holding " +
            Counted(copies.projects, "copy of a sub-project", "copies of sub-projects") + " and " +
            Counted(copies.documents, "copy of a document", "copies of documents");
  }
  text += ".";
  if (!allKnown) text += "\nSome document lists have not been read yet: more documents than counted may go.";
  return text;
}

std::optional<std::string> RefusalTexts::Rights(MessageId request) {
  const RequestEntry* needed = FindRequest(request);
  // Requests that are not in the table, or that need no role, are never reported as refused.
  if (needed == nullptr || !needed->role) return std::nullopt;
  return std::string("Your account may not ") + needed->action + " in this project. Ask the administrator for the " +
         AccountRights::RoleName(AccountRoleOf(*needed->role)) + " role here.";
}
