/*
 * Carries out the group commands of administration on the library document's group table: listing
 * groups, users' groups and rights, and adding, changing, renaming and deleting groups and their
 * members. A change first checks what it can against names, roles and the project tree. It then
 * hands an edit to Apply, which runs it through the table's Change and turns a refusal or a failed
 * change into an Outcome. The table keeps projects by internal name and users by account id.
 * Listings therefore map internal names to shown paths through ListProjectPlaces, and commands
 * find ids by name through AccountId.
 */
#include "server/admin/GroupAdministration.h"

#include <algorithm>
#include <map>

#include "platform/CriticalSection.h"
#include "server/admin/NameRule.h"
#include "server/admin/ProjectPlaces.h"
#include "server/store/CWexmoorDoc.h"

namespace {

// The refusal given whenever ParseGroupRole does not recognise the role word.
constexpr const char* kRoleRule = "Role: write reader, author or publisher";

GroupAdministration::Outcome Refused(const std::string& why) { return {false, why}; }
std::string NoGroup(const std::string& name) { return "No group is named " + name; }
std::string NoUser(const std::string& name) { return "No TCP/IP user is named " + name; }

// Empty when NameRuleBroken finds nothing wrong; otherwise its reason, prefixed with "Group
// name:".
std::string GroupNameRefusal(const std::string& name) {
  const std::string broken = NameRuleBroken(name);
  return broken.empty() ? "" : "Group name: " + broken;
}

std::string SubtreesText(const std::vector<std::string>& paths) {
  // No subtree means the group covers the whole library; otherwise the shown paths are joined, so
  // {"A", "A->B"} gives "A, A->B".
  if (paths.empty()) return "the whole library";
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

}  // namespace

std::vector<GroupAdministration::GroupView> GroupAdministration::List() const {
  std::map<std::string, std::string> pathOf;
  // Internal names are mapped to shown paths once, so each subtree below is a single lookup.
  for (const ProjectPlace& place : ListProjectPlaces(document_)) pathOf[place.internalName] = place.path;
  const auto table = document_.GetGroups().Snapshot();
  std::vector<GroupView> views;
  for (const Group& group : table->groups) {
    // The last flag marks the group that new accounts join.
    GroupView view{group.name, group.role, {}, {}, group.name == table->defaultGroup};
    for (const std::string& subtree : group.subtrees) {
      const auto found = pathOf.find(subtree);
      // A subtree whose project is no longer listed is shown by its internal name rather than
      // dropped.
      view.subtrees.push_back(found != pathOf.end() ? found->second : "(no project: " + subtree + ")");
    }
    for (int member : group.members) view.members.push_back(AccountName(member));
    views.push_back(std::move(view));
  }
  return views;
}

std::vector<std::string> GroupAdministration::GroupsOf(const std::string& user) const {
  const int id = AccountId(user);
  std::vector<std::string> names;
  for (const Group& group : document_.GetGroups().Snapshot()->groups) {
    // An unknown user, whose id is -1, is in no group and gets an empty list.
    if (id != -1 && group.HasMember(id)) names.push_back(group.name);
  }
  return names;
}

GroupAdministration::Outcome GroupAdministration::Add(const std::string& name, const std::string& role,
                                                      const std::vector<std::string>& subtrees) {
  // Name, role and subtrees are checked before Apply, so a bad argument changes nothing.
  if (const std::string refusal = GroupNameRefusal(name); !refusal.empty()) return Refused(refusal);
  const std::optional<GroupRole> parsed = ParseGroupRole(role);
  if (!parsed) return Refused(kRoleRule);
  std::vector<std::string> internalNames;
  if (Outcome resolved = ResolveSubtrees(subtrees, internalNames); !resolved.done) return resolved;
  return Apply("Group " + name + " added: " + GroupRoleText(*parsed) + " over " + SubtreesText(subtrees),
               [&](GroupTable& table, std::string& refusal) {
                 // The duplicate name and the group count are checked inside the edit, against the
                 // table as the change sees it.
                 if (table.Find(name) != nullptr) {
                   refusal = "A group named " + name + " already exists";
                 } else if (table.groups.size() >= LibraryGroups::kMaxGroups) {
                   refusal = "A library holds at most " + std::to_string(LibraryGroups::kMaxGroups) + " groups";
                 } else {
                   // A new group starts with no members.
                   table.groups.push_back({name, *parsed, internalNames, {}});
                 }
                 return refusal.empty();
               });
}

GroupAdministration::Outcome GroupAdministration::Set(const std::string& name, const std::string& role,
                                                      const std::vector<std::string>& subtrees) {
  const std::optional<GroupRole> parsed = ParseGroupRole(role);
  if (!parsed) return Refused(kRoleRule);
  std::vector<std::string> internalNames;
  if (Outcome resolved = ResolveSubtrees(subtrees, internalNames); !resolved.done) return resolved;
  return Apply("Group " + name + " is " + GroupRoleText(*parsed) + " over " + SubtreesText(subtrees),
               [&](GroupTable& table, std::string& refusal) {
                 Group* group = table.Find(name);
                 if (group == nullptr) {
                   refusal = NoGroup(name);
                   return false;
                 }
                 // Role and subtrees are replaced whole; an empty list is reported by SubtreesText
                 // as the whole library.
                 group->role = *parsed;
                 group->subtrees = internalNames;
                 return true;
               });
}

GroupAdministration::Outcome GroupAdministration::Rename(const std::string& name, const std::string& newName) {
  if (const std::string refusal = GroupNameRefusal(newName); !refusal.empty()) return Refused(refusal);
  return Apply("Group " + name + " renamed " + newName, [&](GroupTable& table, std::string& refusal) {
    Group* group = table.Find(name);
    if (group == nullptr) {
      refusal = NoGroup(name);
    } else if (newName != name && table.Find(newName) != nullptr) {
      refusal = "A group named " + newName + " already exists";
    } else {
      // The default group is kept by name, so the name must follow the rename or new accounts
      // would name a group that no longer exists.
      if (table.defaultGroup == name) table.defaultGroup = newName;
      group->name = newName;
    }
    return refusal.empty();
  });
}

GroupAdministration::Outcome GroupAdministration::Delete(const std::string& name) {
  std::size_t members = 0;
  std::vector<int> alone;   // members in no other group
  Outcome outcome = Apply("Group " + name + " deleted", [&](GroupTable& table, std::string& refusal) {
    // The list is cleared at the start, so it reflects only the table this edit last looked at.
    alone.clear();
    const Group* found = table.Find(name);
    if (found == nullptr) {
      refusal = NoGroup(name);
    } else if (table.defaultGroup == name) {
      refusal = "Group " + name + " is the default group of new accounts: make another group the default first";
    } else {
      members = found->members.size();
      for (int member : found->members) {
        // A member counts as alone when no group other than this one holds it.
        const bool elsewhere = std::any_of(table.groups.begin(), table.groups.end(), [&](const Group& group) {
          return group.name != name && group.HasMember(member);
        });
        if (!elsewhere) alone.push_back(member);
      }
      // Removes the group itself; its members' ids stay in whatever other groups hold them.
      std::erase_if(table.groups, [&name](const Group& group) { return group.name == name; });
    }
    return refusal.empty();
  });
  // No member is moved to another group: each keeps the groups it has besides.
  if (!outcome.done || members == 0) return outcome;
  outcome.text += "; its members keep their other groups";
  // Example: deleting a group of ann and bob, where only bob is also in another group, names ann
  // as seeing no project.
  if (!alone.empty()) {
    std::string names;
    for (int member : alone) names += (names.empty() ? "" : ", ") + AccountName(member);
    outcome.text += ", and those in no other group now see no project until they join one (join USER GROUP): " + names;
  }
  return outcome;
}

GroupAdministration::Outcome GroupAdministration::Join(const std::string& user, const std::string& group) {
  const int id = AccountId(user);
  // The user is resolved before the edit, so an unknown name is refused without touching the
  // table.
  if (id == -1) return Refused(NoUser(user));
  return Apply("User " + user + " joined group " + group, [&](GroupTable& table, std::string& refusal) {
    Group* found = table.Find(group);
    if (found == nullptr) {
      refusal = NoGroup(group);
    } else if (found->HasMember(id)) {
      refusal = "User " + user + " is already in group " + group;
    } else {
      found->members.push_back(id);
    }
    return refusal.empty();
  });
}

GroupAdministration::Outcome GroupAdministration::Leave(const std::string& user, const std::string& group) {
  const int id = AccountId(user);
  if (id == -1) return Refused(NoUser(user));
  return Apply("User " + user + " left group " + group, [&](GroupTable& table, std::string& refusal) {
    Group* found = table.Find(group);
    if (found == nullptr) {
      refusal = NoGroup(group);
    } else if (!found->HasMember(id)) {
      refusal = "User " + user + " is not in group " + group;
    } else {
      // Removes every copy of the id from the member list.
      std::erase(found->members, id);
    }
    return refusal.empty();
  });
}

GroupAdministration::Outcome GroupAdministration::SetDefault(const std::string& name) {
  return Apply("New accounts join group " + name, [&](GroupTable& table, std::string& refusal) {
    if (table.Find(name) == nullptr) refusal = NoGroup(name);
    if (refusal.empty()) table.defaultGroup = name;
    return refusal.empty();
  });
}

GroupAdministration::Outcome GroupAdministration::Rights(const std::string& user, std::vector<RightView>& rows) const {
  // rows is emptied first, so a refused call leaves it empty.
  rows.clear();
  const int id = AccountId(user);
  if (id == -1) return Refused(NoUser(user));
  std::map<std::string, std::string> pathOf;
  for (const ProjectPlace& place : ListProjectPlaces(document_)) pathOf[place.internalName] = place.path;
  for (const GroupRight& right : document_.GetGroups().Snapshot()->RightsOf(id)) {
    const auto found = pathOf.find(right.subtree);
    // An empty subtree is shown as an empty path, and one whose project is no longer listed by its
    // internal name.
    const std::string shown =
        right.subtree.empty() ? "" : found != pathOf.end() ? found->second : "(no project: " + right.subtree + ")";
    rows.push_back({right.role, shown, right.group});
  }
  return {true, ""};
}

GroupAdministration::Outcome GroupAdministration::RightIn(const std::string& user, const std::string& project,
                                                          RightView& right) const {
  const int id = AccountId(user);
  if (id == -1) return Refused(NoUser(user));
  // The project and its ancestors: the places whose path leads to it.
  std::vector<std::string> chain;
  bool shown = false;
  for (const ProjectPlace& place : ListProjectPlaces(document_)) {
    if (place.path == project) {
      shown = true;
      // The project itself goes first; ancestors follow in listing order.
      chain.insert(chain.begin(), place.internalName);
    } else if (project.compare(0, place.path.size() + 2, place.path + "->") == 0) {
      chain.push_back(place.internalName);
    }
  }
  // A path that no place shows exactly is refused, even when its ancestors are listed.
  if (!shown) return Refused("No project is shown as " + project);
  // The table decides the right from the chain; the result carries the role and the group it came
  // from.
  const ProjectRight found = document_.GetGroups().Snapshot()->RightIn(id, chain);
  right = {found.role, project, found.group};
  return {true, ""};
}

std::string GroupAdministration::RoleAbilities(GroupRole role) {
  switch (role) {
    case GroupRole::Reader:
      return "see the tree, list and retrieve documents";
    case GroupRole::Author:
      return "read, check out, check in, add documents and references, make projects";
    case GroupRole::Publisher:
      return "author, make editions and supplements, add original projects and references, delete and rename";
    // Any role other than the three above is described as seeing nothing.
    default:
      return "not see the project";
  }
}

GroupAdministration::Outcome GroupAdministration::ResolveSubtrees(const std::vector<std::string>& paths,
                                                                  std::vector<std::string>& internalNames) const {
  // The count is checked on the paths as given, before duplicates are dropped.
  if (paths.size() > LibraryGroups::kMaxSubtrees) {
    return Refused("A group covers at most " + std::to_string(LibraryGroups::kMaxSubtrees) + " subtrees");
  }
  const std::vector<ProjectPlace> places = ListProjectPlaces(document_);
  for (const std::string& path : paths) {
    const auto found =
        std::find_if(places.begin(), places.end(), [&path](const ProjectPlace& place) { return place.path == path; });
    if (found == places.end()) {
      return Refused("No project is shown as " + path + " (write the path as \"checked-out\" shows it)");
    }
    // A path named twice adds its internal name once, and first-seen order is kept.
    if (std::find(internalNames.begin(), internalNames.end(), found->internalName) == internalNames.end()) {
      internalNames.push_back(found->internalName);
    }
  }
  return {true, ""};
}

int GroupAdministration::AccountId(const std::string& user) const {
  // The user table is held locked while its entries are read by index.
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  const ServerSettings& settings = document_.GetSettings();
  for (int index = 0; index < settings.GetUserCount(); ++index) {
    const std::optional<UserAccount> account = settings.GetUser(index);
    // Only TCP/IP accounts match, and the first account with the name gives the id.
    if (account->GetName() == user && account->GetConnectionType() == UserAccount::kTcpIp) return account->GetId();
  }
  return -1;
}

std::string GroupAdministration::AccountName(int id) const {
  const std::optional<UserAccount> account = document_.GetSettings().FindUser(id);
  // An id with no account is shown as "(no account N)", so listings still name it.
  return account ? account->GetName() : "(no account " + std::to_string(id) + ")";
}

GroupAdministration::Outcome GroupAdministration::Apply(const std::string& done,
                                                        const std::function<bool(GroupTable&, std::string&)>& edit) {
  std::string refusal;
  // The edit's refusal text is captured by reference; a true result from Change reports the done
  // text.
  if (document_.GetGroups().Change([&](GroupTable& table) { return edit(table, refusal); })) return {true, done};
  // A refusal from the edit is reported as it stands; a false result with no refusal is reported
  // with kSaveFailedText.
  return Refused(refusal.empty() ? kSaveFailedText : refusal);
}
