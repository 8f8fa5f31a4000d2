/*
 * A Qt dialog for editing the library's user accounts. The list shows every account, read under
 * the user-table lock, and a selected account's details are shown read-only while the dialog is
 * browsing. A double-click switches to editing that account, and Add switches to adding a new one
 * under a freshly allocated id. SaveChanges checks the details through UserDetails and Validate,
 * writes them through UserAdministration's Change or Add, and FinishSave refills the list and
 * returns to browsing. Locking, deleting, certificates and group membership each go through their
 * own administration class. The mode, modified flag, selected id, working account and filling flag
 * tie the handlers together, and a timer and window activation re-read the snapshot and refresh
 * when the library changed underneath.
 */
#include "server/ui/CEditUsersDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "common/DateTime.h"
#include "platform/CriticalSection.h"
#include "platform/Notifier.h"
#include "platform/ui/DialogKeys.h"
#include "platform/ui/WindowPlacement.h"
#include "server/admin/GroupAdministration.h"
#include "server/admin/UserAdministration.h"
#include "server/admin/RunningServer.h"
#include "server/admin/UserCertificateIssuer.h"
#include "server/store/CWexmoorDoc.h"

namespace {

// Shown when SaveChanges refuses the details; a refusal reason is appended when UserDetails gives
// one.
constexpr const char* kInvalidDetails = "User details are invalid.  Do you want help?";
constexpr const char* kSaveFailed = UserAdministration::kSaveFailedText;
constexpr const char* kUserAbsent =
    "This user is absent from the user table.  The user has most likely been deleted by an administrative "
    "client user.  Changes cannot be saved.";
constexpr const char* kReAddQuestion = "Would you like to try re-adding this user to the user table?";
constexpr const char* kSaveFirstQuestion = "Do you wish to save changes to this user first ?";
constexpr const char* kOnlyTcpIp = "Only TCP/IP connections are supported.";
constexpr const char* kCertificateAfterSave = "Save the new user first: its certificate is made from the saved account.";

// The order matches the header labels; the name column also carries the account id as its UserRole
// data.
enum Column { kNameColumn, kTrapColumn, kLockColumn, kTypeColumn, kIpColumn, kPortColumn, kEmailColumn, kDialColumn };

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A notice with only an OK button, a warning unless told otherwise.
void Tell(const std::string& text, platform::NotifyIcon icon = platform::NotifyIcon::Warning) {
  platform::Notify({text, "", icon, platform::NotifyButtons::Ok});
}

const char* LockText(const UserAccount& account) { return account.IsLockedOut() ? "Locked Out" : "Unlocked"; }

QTreeWidgetItem* MakeRow(const UserAccount& account) {
  auto* row = new QTreeWidgetItem;
  row->setText(kNameColumn, Text(account.GetName()));
  row->setText(kTrapColumn, account.IsLockoutTrapSet() ? "On" : "Off");
  row->setText(kLockColumn, LockText(account));
  row->setText(kTypeColumn, UserAdministration::ConnectionTypeText(account.GetConnectionType()));
  row->setText(kIpColumn, Text(account.GetIpAddress()));
  // The port is shown only beside an IP address.
  if (!account.GetIpAddress().empty()) row->setText(kPortColumn, QString::number(account.GetPort()));
  row->setText(kEmailColumn, Text(account.GetEmailAddress()));
  row->setText(kDialColumn, Text(account.GetDialBackNumber()));
  // Rows are found by this id (RowOf), never by position or name.
  row->setData(kNameColumn, Qt::UserRole, account.GetId());
  return row;
}

// The values an account takes from the settings whenever it is opened.
void CopyServerValues(const UserAccount& from, UserAccount& to) {
  // The working copy got these values from the settings in CopySettingsIntoAccount; the save
  // lambda puts them onto the stored account with this.
  to.SetServerAddress(from.GetServerAddress());
  to.SetServerPort(from.GetServerPort());
  to.SetDialInField4(from.GetDialInField4());
  to.SetServerMailField1(from.GetServerMailField1());
  to.SetServerMailField2(from.GetServerMailField2());
  to.SetServerMailField3(from.GetServerMailField3());
  to.SetServerMailField4(from.GetServerMailField4());
}

// Indexes 0 to 3 are join all, join, leave and leave all, the order that BuildControls and
// UpdateControls use.
const char* const kGroupButtonNames[] = {"joinAllButton", "joinButton", "leaveButton", "leaveAllButton"};

// A group's row: its name, and its role and subtrees where the pointer rests.
QListWidgetItem* MakeGroupRow(const GroupAdministration::GroupView& group) {
  auto* row = new QListWidgetItem(Text(group.name));
  std::string over;
  // Subtrees are joined with ", "; a group without subtrees covers the whole library.
  for (const std::string& subtree : group.subtrees) over += (over.empty() ? "" : ", ") + subtree;
  row->setToolTip(Text(std::string(GroupRoleText(group.role)) + " over " + (over.empty() ? "the whole library" : over)));
  return row;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, bool secret = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  if (secret) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // With autoDefault off, a button does not become the default when it takes the focus, so Enter
  // is left to the dialog's own handlers (OnEnterInDetails, keyPressEvent).
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// watch_ re-reads the Users snapshot; the timer calls RefreshIfChanged every kWatchMs.
CEditUsersDlg::CEditUsersDlg(CWexmoorDoc& document, QWidget* parent)
    : QDialog(parent), document_(document), watch_([&document] { return AdministrationSnapshot::Users(document); }) {
  setWindowTitle("Edit Wexmoor Users");
  BuildControls();
  watchTimer_.setInterval(kWatchMs);
  connect(&watchTimer_, &QTimer::timeout, this, &CEditUsersDlg::RefreshIfChanged);
  watchTimer_.start();
}

void CEditUsersDlg::BuildControls() {
  userList_ = new QTreeWidget(this);
  userList_->setObjectName("userList");
  userList_->setRootIsDecorated(false);
  userList_->setSelectionMode(QAbstractItemView::SingleSelection);
  userList_->setHeaderLabels(
      {"Account Name", "Lockout Trap", "Lock Status", "Connection", "IP Address", "Port", "Email", "Dialback"});
  const int widths[] = {200, 80, 80, 80, 100, 50, 180, 90};
  // Never narrower than the heading.
  for (int column = 0; column < 8; ++column) {
    // The hint is the width the heading needs, so no heading is cut off.
    userList_->setColumnWidth(column, std::max(widths[column], userList_->header()->sectionSizeHint(column)));
  }

  nameEdit_ = MakeEdit(this, "nameEdit");
  passwordEdit_ = MakeEdit(this, "passwordEdit", true);
  typeBox_ = new QComboBox(this);
  typeBox_->setObjectName("typeBox");
  // An item's index is taken as the connection type number by ControlDetails and
  // AccountToControls.
  typeBox_->addItems({"<Unspecified>", "TCP/IP", "Email", "FTP", "RAS", "Dial-in"});
  auto* account = new QFormLayout;
  account->addRow("Username", nameEdit_);
  account->addRow("Password", passwordEdit_);
  account->addRow("Connection Type", typeBox_);

  auto* ipBox = new QGroupBox("User Brannock IP Details", this);
  auto* ipForm = new QFormLayout(ipBox);
  ipAddressEdit_ = MakeEdit(ipBox, "ipAddressEdit");
  portEdit_ = MakeEdit(ipBox, "portEdit");
  ipForm->addRow("Address", ipAddressEdit_);
  ipForm->addRow("Port", portEdit_);

  auto* emailBox = new QGroupBox("User Email Details", this);
  auto* emailForm = new QFormLayout(emailBox);
  emailAddressEdit_ = MakeEdit(emailBox, "emailAddressEdit");
  emailServerEdit_ = MakeEdit(emailBox, "emailServerEdit");
  emailAccountEdit_ = MakeEdit(emailBox, "emailAccountEdit");
  emailPasswordEdit_ = MakeEdit(emailBox, "emailPasswordEdit", true);
  emailForm->addRow("Address", emailAddressEdit_);
  emailForm->addRow("Server", emailServerEdit_);
  emailForm->addRow("Account Name", emailAccountEdit_);
  emailForm->addRow("Account Password", emailPasswordEdit_);

  auto* dialBox = new QGroupBox("User Dialback Details", this);
  auto* dialForm = new QFormLayout(dialBox);
  dialBackEdit_ = MakeEdit(dialBox, "dialBackEdit");
  dialInAccountEdit_ = MakeEdit(dialBox, "dialInAccountEdit");
  dialInPasswordEdit_ = MakeEdit(dialBox, "dialInPasswordEdit", true);
  dialForm->addRow("Number", dialBackEdit_);
  dialForm->addRow("Account Name", dialInAccountEdit_);
  dialForm->addRow("Account Password", dialInPasswordEdit_);

  auto* groupBox = new QGroupBox("Group Membership", this);
  auto* groupGrid = new QGridLayout(groupBox);
  groupsLeft_ = new QListWidget(groupBox);
  groupsLeft_->setObjectName("groupsNotJoined");
  groupsRight_ = new QListWidget(groupBox);
  groupsRight_->setObjectName("groupsJoined");
  for (QListWidget* groups : {groupsLeft_, groupsRight_}) {
    groups->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  const char* const groupTexts[] = {"Join All Groups -->>>", "Join Group ->", "<- Leave Group",
                                    "<<<--Leave All Groups"};
  auto* groupButtonColumn = new QVBoxLayout;
  for (int i = 0; i < 4; ++i) {
    groupButtons_[i] = MakeButton(groupBox, groupTexts[i], kGroupButtonNames[i]);
    groupButtonColumn->addWidget(groupButtons_[i]);
  }
  groupGrid->addWidget(new QLabel("Groups the user is not in", groupBox), 0, 0);
  groupGrid->addWidget(new QLabel("Groups the user is in", groupBox), 0, 2);
  groupGrid->addWidget(groupsLeft_, 1, 0);
  groupGrid->addLayout(groupButtonColumn, 1, 1);
  groupGrid->addWidget(groupsRight_, 1, 2);

  certificateButton_ = MakeButton(this, "Create Connection Certificate ...", "certificateButton");
  saveButton_ = MakeButton(this, "Save Changes", "saveButton");
  addButton_ = MakeButton(this, "Add New User ", "addButton");
  deleteButton_ = MakeButton(this, "Delete User ...", "deleteButton");
  lockButton_ = MakeButton(this, "Toggle Lock Status", "lockButton");
  // Not a default button: Enter in a detail field saves the user instead of closing.
  auto* closeButton = MakeButton(this, "Close", "closeButton");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {certificateButton_, saveButton_, addButton_, deleteButton_, lockButton_, closeButton}) {
    buttons->addWidget(button);
  }

  // Called after every widget exists, since the texts are set on them.
  SetWhatsThisTexts();

  auto* details = new QGridLayout;
  details->addLayout(account, 0, 0);
  details->addWidget(ipBox, 1, 0);
  // E-mail and dial-back boxes span both rows, beside the account form and the IP box.
  details->addWidget(emailBox, 0, 1, 2, 1);
  details->addWidget(dialBox, 0, 2, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(userList_);
  layout->addLayout(details);
  layout->addWidget(groupBox);
  layout->addLayout(buttons);

  connect(addButton_, &QPushButton::clicked, this, &CEditUsersDlg::AddNewUser);
  connect(saveButton_, &QPushButton::clicked, this, &CEditUsersDlg::SaveChanges);
  connect(deleteButton_, &QPushButton::clicked, this, &CEditUsersDlg::DeleteUser);
  connect(lockButton_, &QPushButton::clicked, this, &CEditUsersDlg::ToggleLockStatus);
  connect(certificateButton_, &QPushButton::clicked, this, &CEditUsersDlg::CreateCertificate);
  // Close leaves only when ConfirmLeave allows it, as Escape does through reject.
  connect(closeButton, &QPushButton::clicked, this, [this] {
    if (ConfirmLeave()) accept();
  });
  for (QListWidget* groups : {groupsLeft_, groupsRight_}) {
    connect(groups, &QListWidget::itemSelectionChanged, this, &CEditUsersDlg::UpdateControls);
  }
  connect(groupButtons_[0], &QPushButton::clicked, this, [this] { JoinGroups(true); });
  connect(groupButtons_[1], &QPushButton::clicked, this, [this] { JoinGroups(false); });
  connect(groupButtons_[2], &QPushButton::clicked, this, [this] { LeaveGroups(false); });
  connect(groupButtons_[3], &QPushButton::clicked, this, [this] { LeaveGroups(true); });
  // activated fires only on a user's choice, not on setCurrentIndex, so filling the controls never
  // marks them modified.
  connect(typeBox_, &QComboBox::activated, this, &CEditUsersDlg::OnConnectionTypeChanged);
  for (QLineEdit* edit : DetailEdits()) {
    // textEdited, unlike textChanged, ignores setText, so AccountToControls leaves modified_
    // alone.
    connect(edit, &QLineEdit::textEdited, this, &CEditUsersDlg::OnDetailEdited);
    connect(edit, &QLineEdit::returnPressed, this, &CEditUsersDlg::OnEnterInDetails);
  }
  connect(userList_, &QTreeWidget::itemSelectionChanged, this, &CEditUsersDlg::OnSelectionChanged);
  connect(userList_, &QTreeWidget::itemDoubleClicked, this, &CEditUsersDlg::OnDoubleClick);
  platform::ui::FinishDialog(*this);
}

void CEditUsersDlg::SetWhatsThisTexts() {
  const std::pair<QWidget*, const char*> texts[] = {
      {userList_, "Every account of the library. Select an account to see its details and to lock, delete "
                  "or certify it; double-click it to edit its details."},
      {nameEdit_, "The account's logon name, at most 255 bytes. It must not be \".\" or \"..\", begin with "
                  "\"!\" or hold \"/\", \"\\\" or control characters."},
      {passwordEdit_, "The account's password."},
      {typeBox_, "How the user connects to the library."},
      {ipAddressEdit_, "The user's IP address; may stay empty."},
      {portEdit_, "The user's port: empty, or a number from 0 to 65535."},
      {emailAddressEdit_, "The user's e-mail address."},
      {emailServerEdit_, "The user's mail server."},
      {emailAccountEdit_, "The user's mail account name."},
      {emailPasswordEdit_, "The user's mail account password."},
      {dialBackEdit_, "The number the server dials back."},
      {dialInAccountEdit_, "The user's dial-in account name."},
      {dialInPasswordEdit_, "The user's dial-in account password."},
      {certificateButton_, "Writes a connection certificate for the selected account. The account gets a new "
                           "logon code and key, so its earlier certificates stop working."},
      {saveButton_, "Saves the details shown into the user table."},
      {addButton_, "Starts a new account."},
      {deleteButton_, "Deletes the selected account."},
      {lockButton_, "Locks the selected account out, or lets it log on again."},
      {groupsLeft_, "The groups the selected account is not in. A group gives its members a role (reader, "
                    "author or publisher) over its projects; the pointer on a group shows which."},
      {groupsRight_, "The groups the selected account is in: its role in a project is the highest role of "
                     "these groups over that project."},
      {groupButtons_[0], "Puts the selected account into every group it is not in."},
      {groupButtons_[1], "Puts the selected account into the groups selected on the left."},
      {groupButtons_[2], "Takes the selected account out of the groups selected on the right."},
      {groupButtons_[3], "Takes the selected account out of every group."},
  };
  for (const auto& [widget, text] : texts) widget->setWhatsThis(text);
}

std::vector<QLineEdit*> CEditUsersDlg::DetailEdits() const {
  return {nameEdit_,         passwordEdit_,     ipAddressEdit_, portEdit_,         emailAddressEdit_,
          emailServerEdit_,  emailAccountEdit_, emailPasswordEdit_, dialBackEdit_, dialInAccountEdit_,
          dialInPasswordEdit_};
}

// Every opening starts afresh: browsing, nothing modified, the list read again.
int CEditUsersDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CEditUsersDlg::OnInitDialog() {
  // FillUserList(-1) then selects the first row, if there is one.
  selectedId_ = -1;
  working_.Reset();
  mode_ = kBrowsing;
  modified_ = false;
  FillUserList(-1);
  ShowSelectedAccount();
  UpdateControls();
}

// Escape and the window's close button come here, so unsaved edits are asked about first.
void CEditUsersDlg::reject() {
  if (ConfirmLeave()) QDialog::reject();
}

bool CEditUsersDlg::ConfirmLeave() {
  // Nothing can be lost while browsing or before anything is changed.
  if (mode_ == kBrowsing || !modified_) return true;
  const std::string question = "Save changes to user " + nameEdit_->text().toStdString() + "?";
  switch (platform::Notify({question, "", platform::NotifyIcon::Question, platform::NotifyButtons::SaveDiscardCancel})) {
    case platform::NotifyAnswer::Yes:
      SaveChanges();
      // SaveChanges stays in editing or adding when it refused or failed, and then the dialog must
      // stay open.
      return mode_ == kBrowsing;
    case platform::NotifyAnswer::No:
      FinishSave(selectedId_);  // nothing saved: the list and the details as stored
      return true;
    default:
      return false;
  }
}

void CEditUsersDlg::keyPressEvent(QKeyEvent* event) {
  // When the platform helper handles the key for a focused button, nothing else sees it.
  if (platform::ui::PressFocusedButton(*this, *event)) return;
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The type box is not a line edit, so the returnPressed connections miss it; Enter there saves
  // the same way.
  if (enter && focusWidget() == typeBox_) {
    OnEnterInDetails();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CEditUsersDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // On becoming active the dialog checks at once rather than waiting for the timer.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshIfChanged();
}

void CEditUsersDlg::RefreshIfChanged() {
  // A hidden dialog skips the check; exec reads everything again on the next opening.
  if (isVisible() && watch_.Changed()) RefreshFromTable();
}

void CEditUsersDlg::RefreshFromTable() {
  // While browsing, the list and the stored details are shown afresh, keeping the selection.
  if (mode_ == kBrowsing) {
    FillUserList(selectedId_);
    ShowSelectedAccount();
    UpdateControls();
    return;
  }
  // While editing or adding, the controls keep what was typed; only the list and groups are
  // refilled.
  const int edited = selectedId_;
  FillUserList(edited);
  // FillUserList clears the id when the row is gone; putting it back lets SaveChanges find the
  // account absent and offer to add it again.
  selectedId_ = edited;
  if (edited < 0) userList_->clearSelection();
  FillGroupLists();
}

void CEditUsersDlg::OnEnterInDetails() {
  if (mode_ == kBrowsing) return;
  modified_ = true;  // Enter saves what is shown, typed or not
  SaveChanges();
}

void CEditUsersDlg::ShowSelectedAccount() {
  // Nothing selected, or an id no longer stored, shows the default account's empty fields.
  std::optional<UserAccount> account;
  if (selectedId_ >= 0) {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    account = document_.GetSettings().FindUser(selectedId_);
  }
  AccountToControls(account.value_or(UserAccount()));
  FillGroupLists();
}

std::string CEditUsersDlg::SelectedAccountName() const {
  // An account being added is not stored yet, so it has no name here and the group lists stay
  // empty.
  if (selectedId_ < 0 || mode_ == kAdding) return std::string();
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  const std::optional<UserAccount> account = document_.GetSettings().FindUser(selectedId_);
  return account ? account->GetName() : std::string();
}

void CEditUsersDlg::FillGroupLists() {
  groupsLeft_->clear();
  groupsRight_->clear();
  const std::string user = SelectedAccountName();
  if (!user.empty()) {
    for (const GroupAdministration::GroupView& group : GroupAdministration(document_).List()) {
      // Membership is by account name.
      const bool member = std::find(group.members.begin(), group.members.end(), user) != group.members.end();
      (member ? groupsRight_ : groupsLeft_)->addItem(MakeGroupRow(group));
    }
  }
  // The group lists now show the library as it is, which the watch takes as shown.
  watch_.Shown();
  UpdateControls();
}

void CEditUsersDlg::JoinGroups(bool all) { ChangeMembership(true, all); }

void CEditUsersDlg::LeaveGroups(bool all) { ChangeMembership(false, all); }

void CEditUsersDlg::ChangeMembership(bool join, bool all) {
  const std::string user = SelectedAccountName();
  QListWidget* from = join ? groupsLeft_ : groupsRight_;
  if (user.empty()) return;
  std::vector<std::string> names;
  for (int i = 0; i < from->count(); ++i) {
    if (all || from->item(i)->isSelected()) names.push_back(from->item(i)->text().toStdString());
  }
  // Kept before FillGroupLists rebuilds the lists, which may move the focus.
  QWidget* acted = focusWidget();
  // With rows 2 and 4 selected, firstMoved is 2; after the move row 2 of the same list is selected
  // again, or the last row if fewer than three remain.
  int firstMoved = -1;
  for (int i = 0; i < from->count() && firstMoved < 0; ++i) {
    if (all || from->item(i)->isSelected()) firstMoved = i;
  }
  GroupAdministration groups(document_);
  std::string refusals;
  for (const std::string& name : names) {
    // Each group is joined or left on its own; successes are recorded, refusals gathered.
    const GroupAdministration::Outcome outcome = join ? groups.Join(user, name) : groups.Leave(user, name);
    if (outcome.done) {
      Record(outcome.text);
    } else {
      refusals += (refusals.empty() ? "" : "\n") + outcome.text;
    }
  }
  FillGroupLists();
  // The row that took the moved one's place is selected, so the same button can go on.
  if (from->count() > 0 && firstMoved >= 0) from->item(std::min(firstMoved, from->count() - 1))->setSelected(true);
  // The focus stays where the user acted: on the button while it can act, else on its list.
  QListWidget* to = join ? groupsRight_ : groupsLeft_;
  if (acted != nullptr && acted->isEnabled()) {
    acted->setFocus();
  } else {
    (from->count() > 0 ? from : to)->setFocus();
  }
  // One notice for every refusal, after the lists show the result.
  if (!refusals.empty()) Tell(refusals);
}

void CEditUsersDlg::FillUserList(int selectId) {
  // filling_ keeps OnSelectionChanged and OnDoubleClick from acting on the selections the refill
  // makes.
  filling_ = true;
  userList_->clear();
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    const ServerSettings& settings = document_.GetSettings();
    for (int i = 0; i < settings.GetUserCount(); ++i) {
      if (const std::optional<UserAccount> account = settings.GetUser(i)) userList_->addTopLevelItem(MakeRow(*account));
    }
  }
  selectedId_ = -1;
  if (userList_->topLevelItemCount() > 0) {
    // -1 picks the first row's id; an id with no row selects nothing.
    SelectRow(selectId < 0 ? userList_->topLevelItem(0)->data(kNameColumn, Qt::UserRole).toInt() : selectId);
    // The id is taken only from a current row that is selected, so an id that is gone leaves it at
    // -1.
    if (QTreeWidgetItem* row = userList_->currentItem(); row && row->isSelected()) {
      selectedId_ = row->data(kNameColumn, Qt::UserRole).toInt();
    }
  }
  filling_ = false;
  watch_.Shown();
  UpdateControls();
}

QTreeWidgetItem* CEditUsersDlg::RowOf(int id) const {
  for (int i = 0; i < userList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = userList_->topLevelItem(i);
    if (row->data(kNameColumn, Qt::UserRole).toInt() == id) return row;
  }
  return nullptr;
}

void CEditUsersDlg::SelectRow(int id) {
  // Saved and restored, so a call from FillUserList does not end its filling early.
  const bool wasFilling = filling_;
  filling_ = true;
  userList_->clearSelection();
  if (QTreeWidgetItem* row = RowOf(id)) {
    // In single-selection mode making the row current also selects it.
    userList_->setCurrentItem(row);
    userList_->scrollToItem(row);
  }
  filling_ = wasFilling;
}

UserDetails CEditUsersDlg::ControlDetails() const {
  UserDetails details;
  details.name = nameEdit_->text().toStdString();
  details.password = passwordEdit_->text().toStdString();
  // The combo index is the connection type number.
  details.connectionType = typeBox_->currentIndex();
  details.ipAddress = ipAddressEdit_->text().toStdString();
  details.portText = portEdit_->text().toStdString();
  details.emailAddress = emailAddressEdit_->text().toStdString();
  details.emailServer = emailServerEdit_->text().toStdString();
  details.emailAccount = emailAccountEdit_->text().toStdString();
  details.emailPassword = emailPasswordEdit_->text().toStdString();
  details.dialBackNumber = dialBackEdit_->text().toStdString();
  details.dialInAccount = dialInAccountEdit_->text().toStdString();
  details.dialInPassword = dialInPasswordEdit_->text().toStdString();
  return details;
}

void CEditUsersDlg::AccountToControls(const UserAccount& account) {
  // FromAccount gives the fields as text, the port among them.
  const UserDetails details = UserDetails::FromAccount(account);
  nameEdit_->setText(Text(details.name));
  passwordEdit_->setText(Text(details.password));
  typeBox_->setCurrentIndex(details.connectionType);
  ipAddressEdit_->setText(Text(details.ipAddress));
  portEdit_->setText(Text(details.portText));
  emailAddressEdit_->setText(Text(details.emailAddress));
  emailServerEdit_->setText(Text(details.emailServer));
  emailAccountEdit_->setText(Text(details.emailAccount));
  emailPasswordEdit_->setText(Text(details.emailPassword));
  dialBackEdit_->setText(Text(details.dialBackNumber));
  dialInAccountEdit_->setText(Text(details.dialInAccount));
  dialInPasswordEdit_->setText(Text(details.dialInPassword));
}

void CEditUsersDlg::UpdateControls() {
  const bool selected = selectedId_ >= 0;
  const bool editing = mode_ != kBrowsing;
  nameEdit_->setEnabled(editing);
  passwordEdit_->setEnabled(editing);
  // The type can be chosen only while adding; editing keeps the stored type.
  typeBox_->setEnabled(mode_ == kAdding);
  lockButton_->setEnabled(mode_ == kBrowsing && selected);
  // A certificate is made from a saved account, never for another one while adding.
  certificateButton_->setEnabled(selected && mode_ != kAdding);
  certificateButton_->setToolTip(mode_ == kAdding ? kCertificateAfterSave : "");
  deleteButton_->setEnabled(selected);
  addButton_->setEnabled(true);
  if (!editing) {
    UpdateDetailFields(UserAccount::kRas);  // the type that enables none
  } else if (typeBox_->currentIndex() != UserAccount::kUnknown) {
    UpdateDetailFields(typeBox_->currentIndex());
  }
  const UserDetails details = ControlDetails();
  // Save needs editing mode, a change and details that UserDetails finds complete.
  saveButton_->setEnabled(editing && modified_ && details.IsComplete());
  // Says why Save Changes is grey while the details are incomplete.
  saveButton_->setToolTip(editing ? Text(details.Refusal()) : QString());
  // Membership belongs to a stored account: not while one is being added.
  const bool member = selected && mode_ != kAdding;
  for (QListWidget* groups : {groupsLeft_, groupsRight_}) groups->setEnabled(member);
  for (int i = 0; i < 4; ++i) {
    QListWidget* groups = i < 2 ? groupsLeft_ : groupsRight_;
    const bool all = i == 0 || i == 3;
    // The two "all" buttons need a non-empty list; the single ones need a selection in their list
    // (left for joining, right for leaving).
    groupButtons_[i]->setEnabled(member && groups->count() > 0 && (all || !groups->selectedItems().isEmpty()));
  }
}

void CEditUsersDlg::UpdateDetailFields(int connectionType) {
  const bool ip = connectionType == UserAccount::kTcpIp;
  const bool email = connectionType == UserAccount::kEmail;
  const bool dial = connectionType == UserAccount::kDialIn || connectionType == UserAccount::kFtp;
  for (QLineEdit* edit : {ipAddressEdit_, portEdit_}) edit->setEnabled(ip);
  for (QLineEdit* edit : {emailAddressEdit_, emailServerEdit_, emailAccountEdit_, emailPasswordEdit_}) {
    edit->setEnabled(email);
  }
  for (QLineEdit* edit : {dialBackEdit_, dialInAccountEdit_, dialInPasswordEdit_}) edit->setEnabled(dial);
}

void CEditUsersDlg::OnConnectionTypeChanged(int item) {
  // Marked modified even when the choice is turned back below.
  modified_ = true;
  // Any type after TCP/IP goes back to TCP/IP with a notice, so only Unspecified or TCP/IP can
  // stay chosen.
  if (item > UserAccount::kTcpIp) {
    typeBox_->setCurrentIndex(UserAccount::kTcpIp);
    Tell(kOnlyTcpIp, platform::NotifyIcon::Information);
  }
  UpdateControls();
}

void CEditUsersDlg::OnDetailEdited() {
  modified_ = true;
  UpdateControls();
}

void CEditUsersDlg::CopySettingsIntoAccount() {
  const ServerSettings& settings = document_.GetSettings();
  working_.SetServerAddress(settings.GetServerAddress());
  working_.SetServerPort(settings.GetPort());
  // Mail setting 5 goes to dial-in field 4.
  working_.SetDialInField4(settings.GetMailSetting5());
  working_.SetServerMailField1(settings.GetMailSetting1());
  working_.SetServerMailField2(settings.GetMailSetting2());
  working_.SetServerMailField3(settings.GetMailSetting3());
  working_.SetServerMailField4(settings.GetMailSetting4());
}

void CEditUsersDlg::AddNewUser() {
  // If the save is asked for but does not end in browsing, the add is given up and the edit stays.
  if (modified_ && AskYesNo(kSaveFirstQuestion)) {
    SaveChanges();
    if (modified_ || mode_ != kBrowsing) return;
  }
  working_.Reset();
  int id = -1;
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    // -1 means no id could be allocated, reported as a failed save.
    id = document_.GetSettings().AllocateUserId();
  }
  if (id == -1) {
    Tell(kSaveFailed);
    return;
  }
  working_.SetId(id);
  CopySettingsIntoAccount();
  AccountToControls(working_);
  typeBox_->setCurrentIndex(UserAccount::kTcpIp);  // the one type that works
  mode_ = kAdding;
  FillGroupLists();   // empty: the new account joins groups once it is saved
  nameEdit_->setFocus();
}

void CEditUsersDlg::OnDoubleClick() {
  // Ignored during a refill, while adding, and while an edit has unsaved changes; an unchanged
  // edit may move to another account.
  if (filling_ || mode_ == kAdding || (mode_ == kEditing && modified_)) return;
  std::optional<UserAccount> account;
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    account = document_.GetSettings().FindUser(selectedId_);
  }
  if (!account) return;
  working_ = *account;
  CopySettingsIntoAccount();
  mode_ = kEditing;
  modified_ = false;
  AccountToControls(working_);
  UpdateControls();
}

void CEditUsersDlg::OnSelectionChanged() {
  if (filling_) return;
  const QList<QTreeWidgetItem*> rows = userList_->selectedItems();
  // Selection changes that end with nothing selected are ignored.
  if (rows.isEmpty()) return;
  const int rowId = rows.front()->data(kNameColumn, Qt::UserRole).toInt();
  if (mode_ != kBrowsing) {
    // Moving to another account saves the edit first; if that does not end in browsing, the
    // selection goes back to the edited account.
    SaveChanges();
    if (mode_ != kBrowsing) {
      SelectRow(selectedId_);  // the edited account stays the selected one
      return;
    }
  }
  selectedId_ = rowId;
  SelectRow(rowId);
  modified_ = false;
  mode_ = kBrowsing;
  ShowSelectedAccount();
  UpdateControls();
}

void CEditUsersDlg::FinishSave(int selectId) {
  mode_ = kBrowsing;
  modified_ = false;
  FillUserList(selectId);
  working_.Reset();
  ShowSelectedAccount();
  UpdateControls();
}

void CEditUsersDlg::SaveChanges() {
  // With nothing to save, the dialog only returns to browsing and shows the stored details.
  if (!modified_ || mode_ == kBrowsing) {
    FinishSave(selectedId_);
    return;
  }
  const UserDetails details = ControlDetails();
  // Changes go to a copy; working_ is replaced only once all checks pass, so a refusal leaves it
  // as it was.
  UserAccount edited = working_;
  const std::string refusal = details.Refusal();
  // Refused when UserDetails gives a reason, when ApplyTo fails or when Validate rejects the
  // result.
  if (!refusal.empty() || !details.ApplyTo(edited) || !edited.Validate()) {
    const std::string text = refusal.empty() ? kInvalidDetails : std::string(kInvalidDetails) + "\n\n" + refusal;
    // Help opens only when the user says yes and a help handler is set.
    if (AskYesNo(text) && requestHelp_) requestHelp_(kUserDetailsHelpContext);
    return;
  }
  working_ = edited;
  if (mode_ == kAdding) {
    if (AddWorkingAccount()) FinishSave(working_.GetId());
    return;
  }

  // Only what the administrator edits: a logon or certificate since the account
  // was opened keeps its code, key and lock-out state.
  const auto edit = [this, &details](UserAccount& stored) {
    details.ApplyTo(stored);
    CopyServerValues(working_, stored);
  };
  // Change reports Done, Absent when the account is no longer stored, or another result when the
  // users file could not be saved.
  switch (UserAdministration(document_).Change(selectedId_, edit)) {
    case UserAdministration::Result::Done:
      Record("User " + working_.GetName() + " changed");
      FinishSave(selectedId_);
      return;
    case UserAdministration::Result::Absent:
      break;
    default:
      Tell(kSaveFailed);
      return;
  }

  // The account was deleted meanwhile; re-adding stores the working copy, which keeps its id.
  Tell(kUserAbsent);
  if (!AskYesNo(kReAddQuestion)) {
    FinishSave(selectedId_);  // the id is gone, so nothing is selected
    return;
  }
  if (AddWorkingAccount()) FinishSave(working_.GetId());
}

bool CEditUsersDlg::AddWorkingAccount() {
  // Duplicate tells the user the name is taken; any other failure is a failed save.
  switch (UserAdministration(document_).Add(working_)) {
    case UserAdministration::Result::Done:
      Record("User " + working_.GetName() + " added");
      return true;
    case UserAdministration::Result::Duplicate:
      Tell(UserAdministration::DuplicateText(working_.GetName()));
      return false;
    default:
      Tell(kSaveFailed);
      return false;
  }
}

void CEditUsersDlg::DeleteUser() {
  if (selectedId_ < 0) {
    Tell("You must select a user to delete");
    return;
  }
  std::optional<UserAccount> account;
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    account = document_.GetSettings().FindUser(selectedId_);
  }
  if (!account || !AskYesNo("User " + account->GetName() + " will be deleted.  Proceed ?")) return;
  // NotSaved keeps the account selected; otherwise the list starts again at its first row.
  const UserAdministration::Result result = UserAdministration(document_).Remove(selectedId_);
  if (result == UserAdministration::Result::Done) Record("User " + account->GetName() + " deleted");
  FillUserList(result == UserAdministration::Result::NotSaved ? selectedId_ : -1);
  // Only browsing shows the stored details again; an edit in progress keeps its controls.
  if (mode_ == kBrowsing) ShowSelectedAccount();
  if (result == UserAdministration::Result::NotSaved) Tell(kSaveFailed);
}

void CEditUsersDlg::ToggleLockStatus() {
  if (selectedId_ < 0) {
    Tell("You must select a user first");
    return;
  }
  const UserAdministration::Result result =
      UserAdministration(document_).Change(selectedId_, [](UserAccount& account) {
        if (account.IsLockedOut()) {
          account.Unlock();
        } else {
          account.LockOut();
        }
      });
  // An absent account leaves the row and the log untouched.
  if (result == UserAdministration::Result::Absent) return;
  std::optional<UserAccount> account;
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    account = document_.GetSettings().FindUser(selectedId_);
  }
  // Only the lock cell is rewritten from the account as read back; the watch redraws the rest on
  // its next check.
  if (QTreeWidgetItem* row = RowOf(selectedId_); row != nullptr && account) {
    row->setText(kLockColumn, LockText(*account));
  }
  if (result == UserAdministration::Result::Done && account) {
    Record("User " + account->GetName() + (account->IsLockedOut() ? " locked out" : " unlocked"));
  }
  if (result == UserAdministration::Result::NotSaved) Tell(kSaveFailed);
}

void CEditUsersDlg::CreateCertificate() {
  if (selectedId_ < 0) {
    Tell("You must select a user for whom you wish to create a certificate");
    return;
  }
  std::optional<UserAccount> account;
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    account = document_.GetSettings().FindUser(selectedId_);
  }
  std::string defaultName;
  // Default file name: the account name, an underscore and the formatted time, such as
  // ann_20240301123005.
  if (account) {
    DateTime now;
    now.SetNow();
    defaultName = account->GetName() + "_" + now.Format();
  }
  const std::string accountName = account ? account->GetName() : std::string();
  // When choosePath_ is set, it is asked instead of the file dialog.
  const std::string path =
      choosePath_ ? choosePath_(defaultName) : ChoosePathInteractively(defaultName, accountName);
  if (path.empty()) return;

  std::string reason;
  // UserCertificateIssuer writes the file; reason explains a file that could not be written.
  switch (UserCertificateIssuer(document_).Issue(selectedId_, path, reason)) {
    case UserCertificateIssuer::Result::Written:
      Record(UserCertificateIssuer::WrittenText(path));
      Tell(UserCertificateIssuer::WrittenText(path), platform::NotifyIcon::Information);
      break;
    case UserCertificateIssuer::Result::UserAbsent:
      // An absent account is not reported.
      break;
    case UserCertificateIssuer::Result::UsersNotSaved:
      Tell(kSaveFailed);
      break;
    case UserCertificateIssuer::Result::FileNotWritten:
      Tell(UserCertificateIssuer::NotWrittenText(path, reason));
      break;
  }
}

void CEditUsersDlg::PrepareCertificateFileDialog(QFileDialog& dialog, const std::string& defaultName,
                                                 const std::string& accountName) {
  dialog.setWindowTitle("Specify Certificate Name");
  // Says whose certificate is saved and what it is for.
  dialog.setLabelText(QFileDialog::FileName,
                      Text("Connection certificate of " + accountName + ", for the user to import:"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter("Certificate Files (*.wxc)");
  // The suffix is added when the typed name has none.
  dialog.setDefaultSuffix("wxc");
  // An existing file is replaced without asking first.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(Text(defaultName));
}

std::string CEditUsersDlg::ChoosePathInteractively(const std::string& defaultName, const std::string& accountName) {
  QFileDialog dialog(this);
  PrepareCertificateFileDialog(dialog, defaultName, accountName);
  // A cancelled dialog gives an empty path, which CreateCertificate takes as cancelling.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return "";
  return dialog.selectedFiles().front().toStdString();
}

bool CEditUsersDlg::AskYesNo(const std::string& text) {
  return platform::Notify({text, "", platform::NotifyIcon::Question, platform::NotifyButtons::YesNo}) ==
         platform::NotifyAnswer::Yes;
}

void CEditUsersDlg::Record(const std::string& what) const {
  // Changes are recorded only when a recorder is set.
  if (recorder_ != nullptr) recorder_->RecordChange(what);
}
