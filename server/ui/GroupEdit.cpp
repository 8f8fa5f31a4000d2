/*
 * Keeps which group the Groups dialog's details belong to: a name, and whether it is a new group.
 * It sends saves, renames and deletes through a fresh GroupAdministration each time. The shown
 * group moves only when the outcome is done. StartNew and Show always set both fields together.
 */
#include "server/ui/GroupEdit.h"

void GroupEdit::StartNew() {
  shown_.clear();
  isNew_ = true;
}

void GroupEdit::Show(const std::string& name) {
  shown_ = name;
  isNew_ = false;
}

std::string GroupEdit::SaveQuestion(const std::vector<std::string>& ticked, bool coveredProjects) const {
  // Asks only about a stored group with nothing ticked that covered projects before. For example,
  // Roofers with {} and true gets the question, and with {"L->A"} gets "".
  if (isNew_ || shown_.empty() || !ticked.empty() || !coveredProjects) return "";
  return "With no project ticked, " + shown_ + " covers the whole library. Save it so?";
}

GroupAdministration::Outcome GroupEdit::Save(const std::string& name, const std::string& role,
                                             const std::vector<std::string>& ticked) {
  GroupAdministration groups(document_);
  if (isNew_) {
    GroupAdministration::Outcome outcome = groups.Add(name, role, ticked);
    // A refused Add keeps the edit new, so the next Save tries Add again.
    if (outcome.done) Show(name);
    return outcome;
  }
  // The name argument is not used here: a stored group keeps its name, and only Rename changes it.
  return groups.Set(shown_, role, ticked);
}

GroupAdministration::Outcome GroupEdit::Rename(const std::string& newName) {
  GroupAdministration::Outcome outcome = GroupAdministration(document_).Rename(shown_, newName);
  if (outcome.done) Show(newName);
  return outcome;
}

std::string GroupEdit::DeleteQuestion() const {
  return "Delete the group " + shown_ + "? Its members lose the rights it gives.";
}

GroupAdministration::Outcome GroupEdit::Delete() {
  GroupAdministration::Outcome outcome = GroupAdministration(document_).Delete(shown_);
  // Show("") leaves neither a new nor a stored group, so CanSave and CanChangeShown are both
  // false.
  if (outcome.done) Show("");
  return outcome;
}

std::string GroupEdit::CoverageNote(const std::vector<std::string>& ticked) {
  if (ticked.empty()) return kWholeLibraryNote;
  // For {"L->A"} this gives "Covers L->A and its sub-projects." For three paths, "Covers these 3
  // projects: " is followed by the comma-joined list.
  std::string text = ticked.size() == 1 ? "Covers " : "Covers these " + std::to_string(ticked.size()) + " projects: ";
  for (std::size_t i = 0; i < ticked.size(); ++i) text += (i == 0 ? "" : ", ") + ticked[i];
  return text + (ticked.size() == 1 ? " and its sub-projects." : ", each with its sub-projects.");
}
