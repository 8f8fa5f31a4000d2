/*
 * Decides the state of each project-tree command. QueryIgnoringRights works it out from the
 * current project, whether the user is a publisher, and whether a publication is being prepared or
 * running. Query then disables the command when CommandRights refuses the request it would send.
 * The file also builds the information text for the current project, the drag-and-drop rules, the
 * notice after a folder is mapped, and the local folder to show. The current project is looked up
 * from the document's current tree item on every call.
 */
#include "client/rules/TreeCommandRules.h"

#include "client/document/CBrannockDoc.h"
#include "client/library/ProjectDocumentList.h"
#include "platform/Clock.h"
#include "platform/NumberLocale.h"
#include "platform/fs.h"
#include "client/rules/CommandRights.h"

namespace {

// Editions and supplements are not plain projects, so drags and document drops leave them out.
bool IsPlainProject(const ProjectNode& node) { return !node.IsEdition() && !node.IsSupplement(); }

// The request a command sends for the current project; none for the window's own commands.
std::optional<MessageId> RequestOf(TreeCommandRules::Command command) {
  using Command = TreeCommandRules::Command;
  // Any command not listed here sends no request, so rights never disable it.
  switch (command) {
    case Command::kRetrieve: return MSGID_RETRIEVE;
    case Command::kAdd: return MSGID_ADD_DOCUMENTS;
    case Command::kPublish: return MSGID_CREATE_EDITION;
    case Command::kDelete: return MSGID_DELETE_PROJECT;
    case Command::kRename: return MSGID_RENAME_PROJECT;
    default: return std::nullopt;
  }
}

}  // namespace

ProjectNode* TreeCommandRules::CurrentProject() const {
  const TreeItem current = document_.GetCurrentProjectItem();
  // Tree item 0 means that no project is current.
  return current == 0 ? nullptr : document_.GetProjectTree().FindProjectByTreeItem(current);
}

bool TreeCommandRules::IsParentOfCurrent(const ProjectNode& node) const {
  const ProjectNode* current = CurrentProject();
  if (current == nullptr) return false;
  // Only direct children count, not deeper descendants.
  for (int c = 0; c < node.GetChildCount(); ++c) {
    if (node.GetChild(c) == current) return true;
  }
  return false;
}

bool TreeCommandRules::IsPublicationUnderWay() const {
  return document_.IsPreparingPublication() || document_.IsPublicationRunning();
}

TreeCommandRules::State TreeCommandRules::Query(Command command) const {
  State state = QueryIgnoringRights(command);
  // A publication under way can always be given up.
  if (state.enabled && !state.checked && RightsRefusal(command)) state.enabled = false;
  return state;
}

std::optional<std::string> TreeCommandRules::RightsRefusal(Command command) const {
  const std::optional<MessageId> request = RequestOf(command);
  return request ? CommandRights(document_).Refusal(*request) : std::nullopt;
}

TreeCommandRules::State TreeCommandRules::QueryIgnoringRights(Command command) const {
  const ProjectNode* current = CurrentProject();
  // While a publication is being prepared or running, Map, Retrieve, Add, Delete and Rename are
  // disabled.
  const bool free = !IsPublicationUnderWay();
  const bool publisher = document_.IsPublisher();
  const bool running = document_.IsPublicationRunning();
  switch (command) {
    case Command::kMap:
    case Command::kRetrieve:
      return {true, free && current != nullptr, false};
    case Command::kChooseLocalFolder:
      return {true, true, false};
    case Command::kAdd:
      return {true, free && document_.HasLocalSelection(), false};
    case Command::kPublish: {
      const bool preparing = document_.IsPreparingPublication();
      // For a non-publisher, or while a publication is running, Publish is disabled, but it is
      // shown checked while preparing.
      if (!publisher || running) return {true, false, preparing};
      if (preparing) return {true, true, true};
      // Publish is refused with no current project, for a non-edition with flag 2 set, or for a
      // non-supplement with flag 3 set.
      const bool refused =
          current == nullptr || (!current->IsEdition() && current->GetFlag2()) ||
          (!current->IsSupplement() && current->GetFlag3());
      return {true, !refused, false};
    }
    case Command::kConfirm:
      // Confirm is enabled only while a publication is being prepared and has not started running.
      return {true, publisher && document_.IsPreparingPublication() && !running, false};
    case Command::kTips:
      return {true, true, document_.AreTipsOn()};
    case Command::kDelete:
    case Command::kRename:
      // A non-publisher gets an empty state for Delete and Rename.
      if (!publisher) return {};
      // The root can be neither deleted nor renamed.
      return {true, free && current != nullptr && current != &document_.GetProjectTree().GetRoot(), false};
  }
  // Reached only for a value outside the listed cases.
  return {};
}

std::string TreeCommandRules::InformationText(const ProjectDocumentList* documents) const {
  const ProjectNode* node = CurrentProject();
  if (node == nullptr) return std::string();
  const platform::DateLocale dates = platform::UserDateLocale();
  std::string text = node->GetName() + "\n";
  const auto madeBy = [&dates](const std::string& creator, const DateTime& created) {
    return ", made by " + creator + " on " + created.FormatForDisplay(4, dates) + "\n";
  };
  if (node->IsEdition()) {
    text += "Edition of the project \"" + node->GetEdition().GetProjectName() + "\"" +
            madeBy(node->GetEdition().GetCreator(), node->GetEdition().GetCreationTime());
  }
  if (node->IsSupplement()) {
    text += "Supplement of the project \"" + node->GetSupplement().GetProjectName() + "\"" +
            madeBy(node->GetSupplement().GetCreator(), node->GetSupplement().GetCreationTime());
  }
  text += "Local folder: " + node->GetLocalFolder() + "\n";
  text += "Sub-projects: " + std::to_string(node->GetChildCount()) + "\n";
  // With no list given, no totals are shown; the text asks the user to select the project.
  if (documents == nullptr) return text + "Documents: not listed yet; select the project to list them.";
  std::int64_t bytes = 0;
  const DocumentVersionEntry* latest = nullptr;
  for (int i = 0; i < documents->GetCount(); ++i) {
    const DocumentVersionEntry& entry = *documents->GetAt(i);
    // Sizes are summed into 64 bits, so the total of many large documents does not overflow.
    bytes += entry.GetFileSize();
    // The latest entry is the one with the newest version date; on a tie the earlier entry stays.
    // With no documents, no "Last change" line is added.
    if (latest == nullptr || latest->GetVersionDate() < entry.GetVersionDate()) latest = &entry;
  }
  text += "Documents: " + std::to_string(documents->GetCount()) + ", " + platform::GroupDigits(bytes) +
          " Bytes in their latest versions";
  if (latest != nullptr) text += "\nLast change: " + latest->GetVersionDate().FormatForDisplay(4, dates);
  return text;
}

bool TreeCommandRules::CanStartProjectDrag(const ProjectNode* underCursor) const {
  // Only the current project may be dragged, and only if it is plain and not the root.
  return underCursor != nullptr && underCursor == CurrentProject() && IsPlainProject(*underCursor) &&
         !ProjectNode::IsRootIndexName(underCursor->GetIndexName());
}

bool TreeCommandRules::MayDropDocuments(const ProjectNode* target) const {
  const ProjectNode* current = CurrentProject();
  // Both projects must be plain and different, and the target must not be the root.
  return target != nullptr && current != nullptr && target != current && IsPlainProject(*target) &&
         IsPlainProject(*current) && !ProjectNode::IsRootIndexName(target->GetIndexName());
}

bool TreeCommandRules::MayDropProject(const std::string& dragged, const ProjectNode* target) const {
  // A drop on the current project's parent is refused, since the project already lies under it.
  return target != nullptr && target != CurrentProject() && target->GetIndexName() != dragged &&
         !IsParentOfCurrent(*target);
}

std::string TreeCommandRules::MappingNotice(const std::string& project, const std::string& folder, bool derived,
                                            bool saved) {
  std::string text = "The project \"" + project + "\" is mapped to the local folder\n" + folder;
  // The derived flag adds the sentence about sub-projects, and an unsaved inventory adds a
  // warning.
  if (derived) text += "\nIts sub-projects are mapped to the folders of their names below it.";
  if (!saved) text += "\nThe library's inventory could not be saved: the mapping may be lost when the library closes.";
  return text;
}

std::optional<std::string> TreeCommandRules::LocalFolderToShow(const ProjectNode* project) {
  // None is returned with no project, no folder set, or a folder that no longer exists on disk.
  if (project == nullptr || project->GetLocalFolder().empty() || !platform::fs::IsFolder(project->GetLocalFolder())) {
    return std::nullopt;
  }
  return project->GetLocalFolder();
}
