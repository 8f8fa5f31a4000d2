/*
 * Builds the text of what the administration windows show, which a SnapshotWatch compares to find
 * out whether the library changed. Users reads every account under the user-table lock and writes
 * one tab-separated line for each, then appends the groups. Groups writes the groups, then one
 * line for each project path. Data the windows do not show, such as logon codes, never enters the
 * text, so changes to it never count.
 */
#include "server/ui/AdministrationSnapshot.h"

#include "platform/CriticalSection.h"
#include "server/admin/GroupAdministration.h"
#include "server/admin/ProjectPlaces.h"
#include "server/admin/UserAdministration.h"
#include "server/store/CWexmoorDoc.h"

namespace {

// One line for each group: name, role and an optional default mark, then its subtrees marked ">"
// and its members marked "+". The marks keep a subtree and a member with the same text from
// reading alike.
void AppendGroups(CWexmoorDoc& document, std::string& text) {
  for (const GroupAdministration::GroupView& group : GroupAdministration(document).List()) {
    text += group.name + '\t' + GroupRoleText(group.role) + (group.isDefault ? "\tdefault" : "");
    for (const std::string& subtree : group.subtrees) text += "\t>" + subtree;
    for (const std::string& member : group.members) text += "\t+" + member;
    text += '\n';
  }
}

}  // namespace

namespace AdministrationSnapshot {

std::string Users(CWexmoorDoc& document) {
  std::string text;
  {
    // The lock is held only while the accounts are read; it ends with the block, before the groups
    // are read.
    platform::CriticalSection::Lock hold(document.GetUserTableSection());
    const ServerSettings& settings = document.GetSettings();
    for (int i = 0; i < settings.GetUserCount(); ++i) {
      const std::optional<UserAccount> account = settings.GetUser(i);
      // A slot without an account is skipped.
      if (!account) continue;
      // Lock state and trap share one cell with no separator: both give "lockedtrap", and neither
      // gives an empty cell.
      text += std::to_string(account->GetId()) + '\t' + account->GetName() + '\t' +
              (account->IsLockedOut() ? "locked" : "") + (account->IsLockoutTrapSet() ? "trap" : "") + '\t' +
              UserAdministration::ConnectionTypeText(account->GetConnectionType()) + '\t' + account->GetIpAddress() +
              '\t' + std::to_string(account->GetPort()) + '\t' + account->GetEmailAddress() + '\t' +
              account->GetDialBackNumber() + '\n';
    }
  }
  AppendGroups(document, text);
  return text;
}

std::string Groups(CWexmoorDoc& document) {
  std::string text;
  AppendGroups(document, text);
  // One project path per line, after the groups.
  for (const ProjectPlace& place : ListProjectPlaces(document)) text += place.path + '\n';
  return text;
}

}  // namespace AdministrationSnapshot
