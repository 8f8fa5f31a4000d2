/*
 * Dialog that lists the library's groups and shows one group's role and covered projects. It
 * makes, renames, resaves and deletes groups through the edit_ member. Every change's outcome goes
 * to Apply, which shows the text on failure, and on success records the change and refills the
 * list and the details. The filling_ flag is set whenever the code fills widgets itself, so the
 * selection and edit signals are not taken as user actions then. modified_ tracks typed changes,
 * and while it is set, leaving the details or closing asks first. A timer polls a snapshot of the
 * document's groups and refreshes the dialog when it changes, keeping any details being typed.
 */
#include "server/ui/CGroupsDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <map>

#include "platform/Notifier.h"
#include "platform/ui/WindowPlacement.h"
#include "server/admin/ProjectPlaces.h"
#include "server/admin/RunningServer.h"
#include "server/store/CWexmoorDoc.h"

namespace {

// Separates levels in a project path. FillProjects splits a path at its last mark and skips the
// mark's two characters.
constexpr const char* kLevelMark = "->";
// Role names in the role box's order; SaveGroup takes the name at the box's current index.
const char* const kRoles[] = {"reader", "author", "publisher"};
constexpr const char* kNewHeading = "New group: type its name, choose its role and projects, then Save Group.";

QString Text(const std::string& text) { return QString::fromStdString(text); }

QPushButton* MakeButton(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Left off so that pressing Enter does not press whichever of these buttons has the focus.
  button->setAutoDefault(false);
  return button;
}

void Tell(const std::string& text) {
  platform::Notify({text, "Wexmoor", platform::NotifyIcon::Warning, platform::NotifyButtons::Ok});
}

// Only a Yes answer counts as agreement; any other answer means no.
bool Ask(const std::string& question) {
  return platform::Notify({question, "Wexmoor", platform::NotifyIcon::Question, platform::NotifyButtons::YesNo}) ==
         platform::NotifyAnswer::Yes;
}

}  // namespace

CGroupsDlg::CGroupsDlg(CWexmoorDoc& document, QWidget* parent)
    : QDialog(parent),
      document_(document),
      edit_(document),
      watch_([&document] { return AdministrationSnapshot::Groups(document); }) {
  setWindowTitle("Wexmoor Groups");
  groupList_ = new QListWidget(this);
  groupList_->setObjectName("groupList");
  groupList_->setWhatsThis("The library's groups. Select one to see its role and projects.");
  heading_ = new QLabel(this);
  heading_->setObjectName("groupHeading");
  // The new group's long heading wraps rather than taking the group list's width.
  heading_->setWordWrap(true);
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("groupName");
  nameEdit_->setWhatsThis("The group's name: what Save Group makes a new group, or what Rename Group gives the "
                          "selected group.");
  roleBox_ = new QComboBox(this);
  roleBox_->setObjectName("groupRole");
  for (const char* role : kRoles) roleBox_->addItem(role);
  roleBox_->setWhatsThis("What the members may do in the group's projects: a reader sees and retrieves, an author "
                         "also checks out, checks in and adds, a publisher also publishes, deletes and renames.");
  projects_ = new QTreeWidget(this);
  projects_->setObjectName("groupProjects");
  projects_->setHeaderLabel("Projects covered");
  projects_->setWhatsThis("Tick the projects the group covers; each covers its sub-projects too.");
  note_ = new QLabel(this);
  note_->setObjectName("coverageNote");
  note_->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow("Group &name", nameEdit_);
  form->addRow("&Role", roleBox_);
  newButton_ = MakeButton(this, "&New Group", "newButton");
  renameButton_ = MakeButton(this, "Rename Group", "renameButton");
  saveButton_ = MakeButton(this, "Save Group", "saveButton");
  deleteButton_ = MakeButton(this, "Delete Group ...", "deleteButton");
  auto* closeButton = MakeButton(this, "Close", "closeButton");
  newButton_->setWhatsThis("Blank details for a new group: type its name, choose its role and projects, then "
                           "press Save Group.");
  renameButton_->setWhatsThis("Gives the selected group the name shown.");
  saveButton_->setWhatsThis("Makes the new group, or gives the selected group the role and projects shown.");
  deleteButton_->setWhatsThis("Deletes the selected group; its members keep their other groups.");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {renameButton_, saveButton_, deleteButton_, closeButton}) buttons->addWidget(button);
  auto* groupsColumn = new QVBoxLayout;
  groupsColumn->addWidget(groupList_);
  groupsColumn->addWidget(newButton_);
  auto* details = new QVBoxLayout;
  details->addWidget(heading_);
  details->addLayout(form);
  details->addWidget(projects_);
  details->addWidget(note_);
  auto* panes = new QHBoxLayout;
  panes->addLayout(groupsColumn, 1);
  panes->addLayout(details, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panes);
  layout->addLayout(buttons);

  connect(newButton_, &QPushButton::clicked, this, &CGroupsDlg::NewGroup);
  connect(renameButton_, &QPushButton::clicked, this, &CGroupsDlg::RenameGroup);
  connect(saveButton_, &QPushButton::clicked, this, &CGroupsDlg::SaveGroup);
  connect(deleteButton_, &QPushButton::clicked, this, &CGroupsDlg::DeleteGroup);
  connect(closeButton, &QPushButton::clicked, this, &CGroupsDlg::reject);
  // Ignores selection changes the code makes itself and reselection of the group already shown. If
  // the user keeps unsaved changes, the selection returns to the group the details belong to;
  // SelectRow sets filling_, so that move does not call this handler again.
  connect(groupList_, &QListWidget::itemSelectionChanged, this, [this] {
    if (filling_) return;
    const std::string selected = SelectedGroup();
    if (selected.empty() || (!edit_.IsNew() && selected == edit_.GetShown())) return;
    if (!MayLeaveDetails()) {
      SelectRow(edit_.GetShown());   // the details shown stay those of the group they belong to
      return;
    }
    ShowSelected();
  });
  // Any typing, role choice or tick marks the details modified; the same signals fired during a
  // fill are ignored.
  const auto edited = [this] {
    if (filling_) return;
    modified_ = true;
    UpdateControls();
  };
  connect(nameEdit_, &QLineEdit::textEdited, this, edited);
  connect(roleBox_, &QComboBox::activated, this, edited);
  connect(projects_, &QTreeWidget::itemChanged, this, edited);
  watchTimer_.setInterval(kWatchMs);
  connect(&watchTimer_, &QTimer::timeout, this, &CGroupsDlg::RefreshIfChanged);
  watchTimer_.start();
  // Projects are filled before groups, so that ShowSelected can tick those of the first group.
  FillProjects({});
  FillGroups("");
  ShowSelected();
  platform::ui::FinishDialog(*this);
}

CGroupsDlg::~CGroupsDlg() {
  // Cuts these controls' signals to the dialog, so that signals they emit while being destroyed
  // with it reach none of its handlers.
  for (QObject* control : std::initializer_list<QObject*>{groupList_, nameEdit_, roleBox_, projects_}) {
    disconnect(control, nullptr, this, nullptr);
  }
}

// Rebuilds the project tree from the document's project places. A path goes under the item of the
// text before its last mark, so "A->B->C" shows as "C" under "A->B". When that parent has not been
// listed earlier, the item goes at the top level. filling_ is saved and restored because other
// fills call this.
void CGroupsDlg::FillProjects(const std::vector<std::string>& ticked) {
  const bool wasFilling = filling_;
  filling_ = true;
  projects_->clear();
  projectItems_.clear();
  std::map<std::string, QTreeWidgetItem*> byPath;
  for (const ProjectPlace& place : ListProjectPlaces(document_)) {
    const std::size_t cut = place.path.rfind(kLevelMark);
    const auto parent = cut == std::string::npos ? byPath.end() : byPath.find(place.path.substr(0, cut));
    auto* item = parent == byPath.end() ? new QTreeWidgetItem(projects_) : new QTreeWidgetItem(parent->second);
    item->setText(0, Text(cut == std::string::npos ? place.path : place.path.substr(cut + 2)));
    item->setCheckState(0, Qt::Unchecked);
    byPath[place.path] = item;
    projectItems_.emplace_back(place.path, item);
  }
  projects_->expandAll();
  SetTicks(ticked);
  filling_ = wasFilling;
}

// Refills the group list and selects `select`, or the first row when `select` is empty, no new
// group is being made and the list has rows. filling_ is reset to false here rather than restored.
void CGroupsDlg::FillGroups(const std::string& select) {
  filling_ = true;
  groupList_->clear();
  for (const GroupAdministration::GroupView& group : GroupAdministration(document_).List()) {
    auto* row = new QListWidgetItem(Text(group.name), groupList_);
    if (group.isDefault) row->setToolTip("New accounts join this group");
  }
  const bool first = select.empty() && !edit_.IsNew() && groupList_->count() > 0;
  SelectRow(first ? groupList_->item(0)->text().toStdString() : select);
  filling_ = false;
  watch_.Shown();
}

std::string CGroupsDlg::SelectedGroup() const {
  const QList<QListWidgetItem*> rows = groupList_->selectedItems();
  return rows.isEmpty() ? std::string() : rows.front()->text().toStdString();
}

// Clears the selection and selects only rows whose text equals `name`; when none matches, nothing
// stays selected.
void CGroupsDlg::SelectRow(const std::string& name) {
  const bool wasFilling = filling_;
  filling_ = true;
  groupList_->clearSelection();
  for (int i = 0; i < groupList_->count(); ++i) {
    if (groupList_->item(i)->text().toStdString() != name) continue;
    groupList_->setCurrentItem(groupList_->item(i));
    groupList_->item(i)->setSelected(true);
  }
  filling_ = wasFilling;
}

// Loads the selected group's details from a fresh listing. A name not found, or no selection,
// empties the name and the ticks and leaves the role box as it was. A role value r shows item r -
// 1, and values below 1 show the first item.
void CGroupsDlg::ShowSelected() {
  filling_ = true;
  const std::string name = SelectedGroup();
  edit_.Show(name);
  std::vector<std::string> subtrees;
  nameEdit_->clear();
  for (const GroupAdministration::GroupView& group : GroupAdministration(document_).List()) {
    if (group.name != name) continue;
    nameEdit_->setText(Text(group.name));
    roleBox_->setCurrentIndex(std::max(0, static_cast<int>(group.role) - 1));
    subtrees = group.subtrees;
  }
  SetTicks(subtrees);
  // Records whether the group covered projects when shown; SaveGroup passes this to the save
  // question.
  shownHasSubtrees_ = !subtrees.empty();
  modified_ = false;
  filling_ = false;
  UpdateControls();
}

void CGroupsDlg::UpdateControls() {
  heading_->setText(edit_.IsNew() ? kNewHeading : Text(edit_.GetShown().empty() ? "" : "Group " + edit_.GetShown()));
  // The coverage note is shown only while saving is possible, and it describes the projects ticked
  // at this moment.
  note_->setText(edit_.CanSave() ? Text(GroupEdit::CoverageNote(TickedProjects())) : QString());
  for (QPushButton* button : {renameButton_, deleteButton_}) button->setEnabled(edit_.CanChangeShown());
  saveButton_->setEnabled(edit_.CanSave());
  nameEdit_->setEnabled(edit_.CanSave());
}

// Returns the ticked paths in the order the projects were listed.
std::vector<std::string> CGroupsDlg::TickedProjects() const {
  std::vector<std::string> paths;
  for (const auto& [path, item] : projectItems_) {
    if (item->checkState(0) == Qt::Checked) paths.push_back(path);
  }
  return paths;
}

void CGroupsDlg::SetTicks(const std::vector<std::string>& paths) {
  for (const auto& [path, item] : projectItems_) {
    const bool ticked = std::find(paths.begin(), paths.end(), path) != paths.end();
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
  }
}

// The focus is taken before the refill: if the control that acted is disabled afterwards, for
// example Delete once its group is gone, the focus moves to the group list.
void CGroupsDlg::Apply(const GroupAdministration::Outcome& outcome) {
  if (!outcome.done) {
    Tell(outcome.text);
    return;
  }
  QWidget* acted = focusWidget();
  if (recorder_ != nullptr) recorder_->RecordChange(outcome.text);
  modified_ = false;
  FillGroups(edit_.GetShown());
  ShowSelected();
  if (acted != nullptr && !acted->isEnabled()) groupList_->setFocus();
}

// Returns true without asking when nothing was typed.
bool CGroupsDlg::MayLeaveDetails() {
  if (!modified_) return true;
  const std::string shown = edit_.IsNew() ? "the new group" : edit_.GetShown();
  return Ask("Give up the changes to " + shown + " not saved?");
}

// Blanks the details under filling_, so clearing them does not count as an edit.
void CGroupsDlg::NewGroup() {
  if (!MayLeaveDetails()) return;
  filling_ = true;
  edit_.StartNew();
  groupList_->clearSelection();
  nameEdit_->clear();
  roleBox_->setCurrentIndex(0);
  SetTicks({});
  shownHasSubtrees_ = false;
  modified_ = false;
  filling_ = false;
  UpdateControls();
  nameEdit_->setFocus();
}

// Surrounding spaces are trimmed off the typed name before the rename.
void CGroupsDlg::RenameGroup() { Apply(edit_.Rename(nameEdit_->text().trimmed().toStdString())); }

void CGroupsDlg::SaveGroup() {
  const std::vector<std::string> ticked = TickedProjects();
  // An empty question means the save needs no confirmation.
  const std::string question = edit_.SaveQuestion(ticked, shownHasSubtrees_);
  if (!question.empty() && !Ask(question)) return;
  Apply(edit_.Save(nameEdit_->text().trimmed().toStdString(), kRoles[roleBox_->currentIndex()], ticked));
}

void CGroupsDlg::DeleteGroup() {
  // Checked again here, so the delete asks nothing when no shown group can be changed.
  if (!edit_.CanChangeShown() || !Ask(edit_.DeleteQuestion())) return;
  Apply(edit_.Delete());
}

// Does nothing while the dialog is hidden. A refill of the project tree clears the ticks, so while
// details are typed or a new group is being made, the current ticks are passed back in and the
// details are not reloaded.
void CGroupsDlg::RefreshIfChanged() {
  if (!isVisible() || !watch_.Changed()) return;
  const bool keepDetails = modified_ || edit_.IsNew();
  FillProjects(keepDetails ? TickedProjects() : std::vector<std::string>());
  FillGroups(edit_.GetShown());
  // A group deleted meanwhile is no longer shown; details being typed stay.
  if (!keepDetails) ShowSelected();
  UpdateControls();
}

// Used by the Close button and by Escape; unsaved changes are given up only after a Yes.
void CGroupsDlg::reject() {
  if (modified_ && !Ask("Close and give up the changes not saved?")) return;
  QDialog::reject();
}
