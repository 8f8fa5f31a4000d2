#pragma once
// The administrator's dialog over the library's groups: the list of groups with New
// Group under it, and for the selected (or new) group its name, its role and the
// projects it covers, ticked in the library's tree (none ticked: the whole library).
// What the buttons do lives in GroupEdit: each change is saved at once and recorded,
// and a refusal is shown with its rule. The open dialog shows the groups and projects
// afresh shortly after the shell or another window changed them.
#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "server/ui/AdministrationSnapshot.h"
#include "server/ui/GroupEdit.h"

class CWexmoorDoc;
class RunningServer;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CGroupsDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpTopic = 200005;
  // How often the open dialog looks whether the library changed under it.
  static constexpr int kWatchMs = 500;

  explicit CGroupsDlg(CWexmoorDoc& document, QWidget* parent = nullptr);
  // The controls, destroyed after this class's members, tell it nothing any more.
  ~CGroupsDlg() override;

  // Each change saved is recorded on the running server's console (none: not recorded).
  void SetChangeRecorder(const RunningServer* server) { recorder_ = server; }

  // Blank details for a new group, made by Save Group.
  void NewGroup();
  // The selected group takes the name shown.
  void RenameGroup();
  // Makes the new group shown, or gives the selected one the role and ticked projects.
  void SaveGroup();
  // After a question (default No) deletes the selected group.
  void DeleteGroup();

  // Escape and the close button: edits not saved are given up only when the user agrees.
  void reject() override;

 private:
  void FillProjects(const std::vector<std::string>& ticked);
  void FillGroups(const std::string& select);
  void ShowSelected();
  // The heading, the note and the buttons for what is shown.
  void UpdateControls();
  // Selects the row of `name` without acting on it.
  void SelectRow(const std::string& name);
  std::string SelectedGroup() const;
  std::vector<std::string> TickedProjects() const;
  void SetTicks(const std::vector<std::string>& paths);
  // Records a done change and shows the groups afresh, or tells the refusal; the
  // focus stays on the button pressed while it can act.
  void Apply(const GroupAdministration::Outcome& outcome);
  // Shows the library afresh when it changed since the dialog last showed it; details
  // being edited are kept.
  void RefreshIfChanged();
  // True when there is nothing unsaved, or the user gives it up.
  bool MayLeaveDetails();

  CWexmoorDoc& document_;
  GroupEdit edit_;
  SnapshotWatch watch_;
  QTimer watchTimer_;
  const RunningServer* recorder_ = nullptr;
  bool modified_ = false;
  bool shownHasSubtrees_ = false;
  bool filling_ = false;
  QListWidget* groupList_ = nullptr;
  QLabel* heading_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QComboBox* roleBox_ = nullptr;
  QTreeWidget* projects_ = nullptr;
  QLabel* note_ = nullptr;
  std::vector<std::pair<std::string, QTreeWidgetItem*>> projectItems_;   // by project path
  QPushButton* newButton_ = nullptr;
  QPushButton* renameButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
};
