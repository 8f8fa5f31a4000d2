#pragma once
// What the Groups dialog's buttons do with the group whose details it shows: a new
// group until Save makes it, or a stored group. Every change goes through
// GroupAdministration, as the shell's commands do; the window only shows and forwards.
#include <string>
#include <vector>

#include "server/admin/GroupAdministration.h"

class CWexmoorDoc;

class GroupEdit {
 public:
  static constexpr const char* kWholeLibraryNote = "None ticked: the whole library.";

  explicit GroupEdit(CWexmoorDoc& document) : document_(document) {}

  // The details shown are a new group's, made by the next Save.
  void StartNew();
  // The details shown are the stored group `name`'s ("": none).
  void Show(const std::string& name);
  bool IsNew() const { return isNew_; }
  // The stored group shown; "" for a new one or none.
  const std::string& GetShown() const { return shown_; }
  // Rename and Delete act on a stored group; Save also makes a new one.
  bool CanChangeShown() const { return !shown_.empty(); }
  bool CanSave() const { return isNew_ || !shown_.empty(); }

  // What to ask before Save ("" for nothing): a stored group that covered projects
  // is never widened to the whole library unasked.
  std::string SaveQuestion(const std::vector<std::string>& ticked, bool coveredProjects) const;
  // A new group `name` is made, or the stored one takes the role and ticked
  // projects; once done, the group saved is the one shown.
  GroupAdministration::Outcome Save(const std::string& name, const std::string& role,
                                    const std::vector<std::string>& ticked);
  GroupAdministration::Outcome Rename(const std::string& newName);
  std::string DeleteQuestion() const;
  GroupAdministration::Outcome Delete();

  // The note under the projects: what the ticks make the group cover.
  static std::string CoverageNote(const std::vector<std::string>& ticked);

 private:
  CWexmoorDoc& document_;
  std::string shown_;
  bool isNew_ = false;
};
