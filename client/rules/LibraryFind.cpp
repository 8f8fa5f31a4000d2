/*
 * Runs a library-wide find as a state machine that advances one Step at a time. In the tree phase,
 * the first step asks for the project tree; later steps wait until no request is unanswered, then
 * flatten the tree into projects_ and move to the list phase. Each step then searches every
 * request in out_ whose list has arrived, and sends more until kRequestsOut are out. The find ends
 * once nothing is out and every project has been sent. A link that has ended stops the find at the
 * next Step. Matches, the searched count and unread paths build up for SummaryText.
 */
#include "client/rules/LibraryFind.h"

#include <algorithm>

#include "client/document/CBrannockDoc.h"

LibraryFind::LibraryFind(CBrannockDoc& document, const DocumentFilter& filter)
    : document_(document), filter_(filter), userName_(document.GetUserText()) {}

void LibraryFind::Step() {
  if (IsFinished()) return;
  if (document_.IsLinkEnded()) {
    phase_ = Phase::kLinkEnded;
    return;
  }
  if (phase_ == Phase::kTree) {
    if (!treeAsked_) {
      treeAsked_ = true;
      document_.RequestProjectTree(true);
      return;
    }
    if (document_.GetUnansweredRequestCount() > 0) return;
    CollectProjects();
    phase_ = Phase::kLists;
  }
  // Answered requests are searched in the order they were sent.
  for (auto next = out_.begin(); next != out_.end();) {
    const Project& project = projects_[*next];
    if (document_.IsListRequestPending(project.indexName)) {
      ++next;
      continue;
    }
    Search(project);
    next = out_.erase(next);
  }
  SendDue();
  // With no projects at all, this is true on the same step that collected the tree.
  if (out_.empty() && nextToSend_ == projects_.size()) phase_ = Phase::kDone;
}

void LibraryFind::CollectProjects() {
  struct Pending {
    const ProjectNode* node;
    std::string path;
  };
  const ProjectNode& root = document_.GetProjectTree().GetRoot();
  std::vector<Pending> pending;
  // Children are pushed last first so the first child is popped first, giving a depth-first,
  // pre-order walk without the root. For example: "Alpha", "Alpha/Beta", "Gamma".
  for (int c = root.GetChildCount() - 1; c >= 0; --c) pending.push_back({root.GetChild(c), root.GetChild(c)->GetName()});
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    projects_.push_back({next.node->GetIndexName(), next.path});
    for (int c = next.node->GetChildCount() - 1; c >= 0; --c) {
      pending.push_back({next.node->GetChild(c), next.path + "/" + next.node->GetChild(c)->GetName()});
    }
  }
}

void LibraryFind::SendDue() {
  while (out_.size() < kRequestsOut && nextToSend_ < projects_.size()) {
    const std::size_t index = nextToSend_++;
    // A refused send takes no slot in out_; it counts as searched and its path goes to unread_.
    if (document_.SendListDocuments(projects_[index].indexName)) {
      out_.push_back(index);
    } else {
      ++searched_;
      unread_.push_back(projects_[index].path);
    }
  }
}

void LibraryFind::Search(const Project& project) {
  ++searched_;
  ProjectDocumentList list;
  // The list is taken from the list cache, where the answered request left it. A miss counts as
  // searched but unread.
  if (!document_.GetListCache().GetProjectDocumentList(project.indexName, document_.GetProjectTree(),
                                                       document_.GetLibraryFolder(), list)) {
    unread_.push_back(project.path);
    return;
  }
  for (int i = 0; i < list.GetCount(); ++i) {
    const DocumentVersionEntry& entry = *list.GetAt(i);
    if (filter_.Matches(entry, userName_)) found_.push_back({project.indexName, project.path, entry});
  }
}

std::string LibraryFind::SummaryText() const {
  const auto counted = [](std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  // For example, 1 match in 3 projects gives "Found 1 document; 3 projects searched."
  std::string text = phase_ == Phase::kLinkEnded ? "The link to the library ended; the search is incomplete. " : "";
  // The documents may lie in any of the projects: the two counts are told apart.
  text += "Found " + counted(found_.size(), "document", "documents") + "; " +
          counted(projects_.size(), "project", "projects") + " searched.";
  if (!unread_.empty()) {
    text += " Not searched (the list could not be had): ";
    for (std::size_t i = 0; i < unread_.size(); ++i) text += (i == 0 ? "" : ", ") + unread_[i];
    text += ".";
  }
  return text;
}
