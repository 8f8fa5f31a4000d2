/*
 * A QTreeWidget that shows the document's project tree, fed by LibraryTreeItems through listener
 * calls that build and redraw Qt items, mapped to tree ids by widgets_. The document's hints
 * rebuild the tree plain or with tick boxes for a publication; the user's opened projects and
 * selection are kept by index name so that they survive a rebuild. Commands are enabled by
 * TreeCommandRules and run through modal dialogs that end in document requests or queued batches.
 * After each modal step the code checks IsClosePending and finds the project again by index name,
 * since the tree may have been replaced meanwhile. Project drags start here, and drops, of
 * projects or of documents, are held in pendingDrop_ until the drag loop ends.
 */
#include "client/ui/CBrannockView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QTimer>
#include <set>
#include <utility>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/ClientHints.h"
#include "client/document/RefusalTexts.h"
#include "client/rules/CheckedProjectsWalk.h"
#include "client/rules/TreeBatchBuilder.h"
#include "client/ui/CCommentsDlg.h"
#include "client/ui/CGetProjectFilesDlg.h"
#include "client/ui/CNewEditionDlg.h"
#include "client/ui/CommandIds.h"
#include "client/ui/COperationProgressDlg.h"
#include "client/ui/CRenameDlg.h"
#include "client/ui/DragCursor.h"
#include "client/ui/ItemDecoration.h"
#include "client/ui/LibraryImages.h"
#include "client/ui/ModalRunner.h"
#include "client/ui/PaneSizeStore.h"
#include "client/ui/ProgressRelay.h"
#include "client/ui/TickBoxImages.h"
#include "common/StringHelpers.h"
#include "common/ui/CChooseDirectoryDlg.h"
#include "platform/fs.h"
#include "platform/Notifier.h"

namespace {

// Each Qt item keeps its tree id in this role of column 0; every lookup from a Qt item back to a
// project goes through it.
constexpr int kItemIdRole = Qt::UserRole;
// Hints in this inclusive range go to the progress relay and never reach the switch in OnUpdate.
constexpr int kFirstProgressHint = -1100;
constexpr int kLastProgressHint = -1050;

// The item's picture, with its box (`boxes` holds states 1-4) to the left when boxes show.
QPixmap Picture(int image, int state, bool showBoxes, const std::vector<QPixmap>& boxes) {
  // Without boxes the plain image is used. With boxes the picture is twice as wide, box on the
  // left and image on the right; a state of 0, or one above boxes.size(), leaves the box half
  // transparent.
  if (!showBoxes) return LibraryImages::Image(image);
  QPixmap pixmap(2 * LibraryImages::kSize, LibraryImages::kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  if (state > 0 && static_cast<std::size_t>(state) <= boxes.size()) {
    painter.drawPixmap(0, 0, boxes[static_cast<std::size_t>(state - 1)]);
  }
  painter.drawPixmap(LibraryImages::kSize, 0, LibraryImages::Image(image));
  return pixmap;
}

}  // namespace

CBrannockView::CBrannockView(CBrannockDoc& document, QWidget* parent)
    : QTreeWidget(parent),
      DocumentView(UpdateHint::kTreeView),
      document_(document),
      items_(document.GetProjectTree()),
      rules_(document),
      relay_(std::make_unique<ProgressRelay>(document, this)),
      boxImages_(TickBoxImages::Make()) {
  // Drops are accepted, but drags are not started by Qt (DropOnly): mouseMoveEvent starts them
  // itself.
  setObjectName("CBrannockView");
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setIconSize(QSize(LibraryImages::kSize, LibraryImages::kSize));
  // From here on, LibraryTreeItems reports clears, inserts and state changes to this view.
  items_.SetListener(this);
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { OnCurrentItemChanged(current); });
  // What the user opened is remembered by project, so a rebuilt tree can open it again.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* widget) {
    // Expansions made while rebuilding are not the user's and are not recorded.
    if (const ProjectNode* node = rebuilding_ ? nullptr : NodeOf(widget)) expanded_.insert(node->GetIndexName());
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* widget) {
    if (const ProjectNode* node = rebuilding_ ? nullptr : NodeOf(widget)) expanded_.erase(node->GetIndexName());
  });
}

CBrannockView::~CBrannockView() {
  // The listener is removed first so no callback reaches a view being destroyed; a pending
  // documents drop owns its temporary copy, which is deleted here.
  items_.SetListener(nullptr);
  if (pendingDrop_ && pendingDrop_->what == DragMime::What::kDocuments) platform::fs::DeleteFile(pendingDrop_->subject);
}

void CBrannockView::OnInitialUpdate() {
  rebuilding_ = false;
  skipNextRefresh_ = false;
  document_.SetPreparingPublication(false);
  document_.SetTipsOn(false);
}

// ---- the items -------------------------------------------------------------------

QTreeWidgetItem* CBrannockView::FindWidgetItem(TreeItem id) const {
  const auto found = widgets_.find(id);
  return found == widgets_.end() ? nullptr : found->second;
}

void CBrannockView::ItemsCleared() {
  // clear() deletes the Qt items, so the id map is emptied with them to leave no dangling
  // pointers.
  clear();
  widgets_.clear();
}

void CBrannockView::ItemInserted(const LibraryTreeItems::Item& item, int row) {
  auto* widget = new QTreeWidgetItem;
  widget->setText(0, QString::fromStdString(item.text));
  widget->setData(0, kItemIdRole, QVariant::fromValue<qulonglong>(item.id));
  ShowIcon(*widget, item);
  // Parent id 0 means a top-level item; a parent id with no Qt item also falls back to top level.
  QTreeWidgetItem* parent = item.parent == 0 ? invisibleRootItem() : FindWidgetItem(item.parent);
  if (parent == nullptr) parent = invisibleRootItem();
  parent->insertChild(row, widget);
  widgets_[item.id] = widget;
}

void CBrannockView::StateChanged(TreeItem id, int) {
  QTreeWidgetItem* widget = FindWidgetItem(id);
  const LibraryTreeItems::Item* item = items_.Find(id);
  if (widget != nullptr && item != nullptr) ShowIcon(*widget, *item);
}

void CBrannockView::ShowIcon(QTreeWidgetItem& widget, const LibraryTreeItems::Item& item) {
  // Icons are drawn once per look: a large tree shares a handful of them.
  const int key = ((checkBoxMode_ ? 1 : 0) * 10 + item.state) * 100 + item.image * 10 + item.selectedImage;
  auto found = icons_.find(key);
  if (found == icons_.end()) {
    QIcon icon;
    icon.addPixmap(Picture(item.image, item.state, checkBoxMode_, boxImages_), QIcon::Normal);
    icon.addPixmap(Picture(item.selectedImage, item.state, checkBoxMode_, boxImages_), QIcon::Selected);
    found = icons_.emplace(key, icon).first;
  }
  widget.setIcon(0, found->second);
}

void CBrannockView::SetCheckBoxMode(bool on) {
  if (checkBoxMode_ == on) return;
  checkBoxMode_ = on;
  // Box mode needs room for the box beside the image, so the icon size doubles in width and each
  // item's icon is drawn again.
  const int width = on ? 2 * LibraryImages::kSize : LibraryImages::kSize;
  setIconSize(QSize(width, LibraryImages::kSize));
  for (const auto& [id, widget] : widgets_) {
    if (const LibraryTreeItems::Item* item = items_.Find(id)) ShowIcon(*widget, *item);
  }
}

QRect CBrannockView::CheckBoxRect(const QTreeWidgetItem* widget) const {
  const LibraryTreeItems::Item* item =
      widget == nullptr ? nullptr : items_.Find(widget->data(0, kItemIdRole).value<qulonglong>());
  // An empty rect contains no point, so a press there never counts as a box click.
  if (!checkBoxMode_ || item == nullptr || item->state == LibraryTreeItems::kNoBox) return QRect();
  return ItemDecoration::Rect(*this, widget, LibraryImages::kSize);
}

ProjectNode* CBrannockView::NodeOf(const QTreeWidgetItem* widget) const {
  if (widget == nullptr) return nullptr;
  return document_.GetProjectTree().FindProjectByTreeItem(widget->data(0, kItemIdRole).value<qulonglong>());
}

ProjectNode* CBrannockView::CurrentProject() const {
  const TreeItem current = document_.GetCurrentProjectItem();
  return current == 0 ? nullptr : document_.GetProjectTree().FindProjectByTreeItem(current);
}

void CBrannockView::SelectRoot() {
  // Nothing happens while the root has no Qt item.
  QTreeWidgetItem* root = FindWidgetItem(items_.GetRoot());
  if (root == nullptr) return;
  root->setExpanded(true);
  setCurrentItem(root);
}

void CBrannockView::RebuildPlain() {
  // rebuilding_ keeps the currentItemChanged and expansion handlers from changing the current
  // project or expanded_ while the items are replaced.
  rebuilding_ = true;
  SetCheckBoxMode(false);
  items_.RebuildPlain(document_.GetDisplayName());
  rebuilding_ = false;
  RestoreOpenedProjects();
}

void CBrannockView::RebuildForPublication() {
  rebuilding_ = true;
  SetCheckBoxMode(true);
  items_.RebuildForPublication(document_.GetDisplayName(), document_.GetPublicationSelection());
  rebuilding_ = false;
  RestoreOpenedProjects();
}

void CBrannockView::RestoreOpenedProjects() {
  // expanded_ is emptied, and setExpanded below fires itemExpanded again with rebuilding_ false,
  // re-inserting only the names still found in the tree.
  const std::set<std::string> opened = std::exchange(expanded_, {});   // projects gone drop out
  QTreeWidgetItem* selected = nullptr;
  for (const auto& [id, widget] : widgets_) {
    const ProjectNode* node = NodeOf(widget);
    if (node == nullptr) continue;
    if (opened.count(node->GetIndexName()) > 0) widget->setExpanded(true);
    if (node->GetIndexName() == selectedIndexName_) selected = widget;
  }
  // Without a remembered project in the new tree, the root is opened and selected instead.
  if (selected == nullptr) {
    SelectRoot();
    return;
  }
  // The ancestors are opened so the selected project is visible.
  for (QTreeWidgetItem* up = selected->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
  setCurrentItem(selected);
}

bool CBrannockView::SelectProject(const std::string& indexName) {
  const ProjectNode* node = document_.GetProjectTree().FindProjectByPath(indexName);
  QTreeWidgetItem* widget = node == nullptr ? nullptr : FindWidgetItem(node->GetTreeItem());
  // False when the index name matches no project or the project has no Qt item.
  if (widget == nullptr) return false;
  for (QTreeWidgetItem* up = widget->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
  setCurrentItem(widget);
  scrollToItem(widget);
  return true;
}

void CBrannockView::InsertMissing() {
  items_.InsertMissing();
  // The current project is opened and selected again once the missing items are added.
  if (QTreeWidgetItem* current = FindWidgetItem(document_.GetCurrentProjectItem())) {
    current->setExpanded(true);
    setCurrentItem(current);
  }
}

void CBrannockView::OnCurrentItemChanged(QTreeWidgetItem* current) {
  if (rebuilding_ || current == nullptr) return;
  const TreeItem id = current->data(0, kItemIdRole).value<qulonglong>();
  // The index name is remembered so RestoreOpenedProjects can select this project after a rebuild.
  if (const ProjectNode* node = NodeOf(current)) selectedIndexName_ = node->GetIndexName();
  if (checkBoxMode_) {
    const LibraryTreeItems::Item* item = items_.Find(id);
    const int state = item == nullptr ? LibraryTreeItems::kNoBox : item->state;
    // In box mode, the document's own boxes are enabled on an item without a box or with a ticked
    // one, and disabled for other box states, before the current project changes.
    if (state == LibraryTreeItems::kNoBox || state == LibraryTreeItems::kTicked) {
      document_.EnableDocumentCheckBoxes();
    } else {
      document_.DisableDocumentCheckBoxes();
    }
  }
  document_.SetCurrentProject(id);
}

void CBrannockView::MakeListOfCheckedProjects() {
  CheckedProjectsWalk walk(items_, document_.GetProjectTree(), document_.GetLibraryFolder());
  const std::optional<std::string> failure =
      walk.Collect(document_.GetPublicationSelection(), document_.GetPublicationMapping(), document_.IsPublisher());
  // A failure text from the walk is shown to the user; nothing else is reported.
  if (failure) platform::Notify({*failure, "", platform::NotifyIcon::None, platform::NotifyButtons::Ok});
}

bool CBrannockView::event(QEvent* event) {
  // The base class handles the event first; a resize then stores the pane's new size in the user
  // profile.
  const bool handled = QTreeWidget::event(event);
  if (event->type() == QEvent::Resize) {
    PaneSizeStore::Store(document_.GetApp(), static_cast<QResizeEvent*>(event)->size(), &UserProfile::SetTreeWidth,
                         &UserProfile::SetTreeHeight);
  }
  return handled;
}

// ---- the document's hints --------------------------------------------------------

void CBrannockView::OnUpdate(int code) {
  if (code >= kFirstProgressHint && code <= kLastProgressHint) {
    relay_->OnHint(code);
    return;
  }
  switch (code) {
    case ClientHints::kProjectTree:
      // A refresh asked for by a right double-click keeps the tree, unless the reply
      // replaced it: then its items answer to no project and it must be rebuilt.
      if (skipNextRefresh_) {
        skipNextRefresh_ = false;
        if (CurrentProject() != nullptr) return;
      }
      if (document_.IsPreparingPublication()) {
        RebuildForPublication();
      } else {
        RebuildPlain();
      }
      break;
    case ClientHints::kProjectAdded:
      InsertMissing();
      break;
    case ClientHints::kPublicationMode:
      RebuildForPublication();
      break;
    case ClientHints::kCollectTickedProjects:
      MakeListOfCheckedProjects();
      break;
    default:
      break;
  }
}

// ---- commands ----------------------------------------------------------------------

std::optional<TreeCommandRules::Command> CBrannockView::CommandOf(int command) {
  using Command = TreeCommandRules::Command;
  // Refresh has no rule command and maps to none; QueryCommand handles it on its own.
  switch (command) {
    case CommandIds::kMapToFolder:
      return Command::kMap;
    case CommandIds::kRetrieve:
      return Command::kRetrieve;
    case CommandIds::kChooseLocalFolder:
      return Command::kChooseLocalFolder;
    case CommandIds::kAddToLibrary:
      return Command::kAdd;
    case CommandIds::kPublish:
      return Command::kPublish;
    case CommandIds::kConfirmPublication:
      return Command::kConfirm;
    case CommandIds::kToolTips:
      return Command::kTips;
    case CommandIds::kDelete:
      return Command::kDelete;
    case CommandIds::kRename:
      return Command::kRename;
    default:
      return std::nullopt;
  }
}

CommandStatus CBrannockView::QueryCommand(int command) {
  // Refresh is handled, enabled only without a publication under way and with a non-empty tree,
  // and never checked. A command with no rule gets a default status.
  if (command == CommandIds::kRefresh) return {true, !rules_.IsPublicationUnderWay() && topLevelItemCount() > 0, false};
  const std::optional<TreeCommandRules::Command> which = CommandOf(command);
  if (!which) return {};
  const TreeCommandRules::State state = rules_.Query(*which);
  return {state.handled, state.enabled, state.checked};
}

std::string CBrannockView::RightsNote(int command) {
  const std::optional<TreeCommandRules::Command> which = CommandOf(command);
  // Empty when the command is unknown or its rights allow it.
  return which ? rules_.RightsRefusal(*which).value_or("") : std::string();
}

void CBrannockView::RunCommand(int command) {
  // The state is checked again, so a disabled command invoked directly does nothing.
  if (!QueryCommand(command).enabled) return;
  // The OpenLibraries hold on this document lasts for the whole command.
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  switch (command) {
    case CommandIds::kMapToFolder:
      MapToFolder();
      break;
    case CommandIds::kRetrieve:
      Retrieve();
      break;
    case CommandIds::kChooseLocalFolder:
      document_.ChooseLocalFolder();
      break;
    case CommandIds::kAddToLibrary:
      document_.AddSelectedLocalFiles();
      break;
    case CommandIds::kPublish:
      Publish();
      break;
    case CommandIds::kConfirmPublication:
      document_.QueueEditionBatch();
      break;
    case CommandIds::kToolTips:
      ShowInformation();
      break;
    case CommandIds::kDelete:
      DeleteProject();
      break;
    case CommandIds::kRename:
      RenameProject();
      break;
    case CommandIds::kRefresh:
      // Without a current item the first top-level item is refreshed.
      Refresh(currentItem() != nullptr ? currentItem() : topLevelItem(0));
      break;
    default:
      break;
  }
}

void CBrannockView::MapToFolder() {
  const ProjectNode* node = CurrentProject();
  if (node == nullptr) return;
  // Only the index name is kept across the dialog: the node may be gone when it returns, so it is
  // found again below.
  const std::string indexName = node->GetIndexName();
  const std::string folder = node->GetLocalFolder();
  CChooseDirectoryDlg dialog(this);
  dialog.SetInitialPath(folder, !folder.empty());
  dialog.SetDeriveEnabled(true);
  if (ModalRunner::Exec(dialog) != QDialog::Accepted || document_.IsClosePending()) return;
  ProjectNode* chosen = document_.GetProjectTree().FindProjectByPath(indexName);
  if (chosen == nullptr) return;
  // The derive choice is saved with the mapping, but the notice below mentions sub-projects only
  // when the project has children.
  chosen->SetLocalFolder(dialog.GetPath(), dialog.GetDeriveSubMappings());
  const bool saved = document_.SaveInventory();
  // The signal is emitted whether or not the inventory was saved; a failed save only turns the
  // notice into a warning.
  emit ProjectMapped(chosen->GetLocalFolder());
  platform::Notify({TreeCommandRules::MappingNotice(chosen->GetName(), chosen->GetLocalFolder(),
                                                    dialog.GetDeriveSubMappings() && chosen->GetChildCount() > 0,
                                                    saved),
                    "", saved ? platform::NotifyIcon::Information : platform::NotifyIcon::Warning,
                    platform::NotifyButtons::Ok});
}

void CBrannockView::Retrieve() {
  const ProjectNode* node = CurrentProject();
  if (node == nullptr) return;
  const std::string indexName = node->GetIndexName();
  CGetProjectFilesDlg dialog(document_, this);
  dialog.SetProjectText(node->GetName());
  dialog.SetLocalFolder(node->GetLocalFolder());
  dialog.SetBackupOption(document_.GetReplaceMode());
  dialog.SetCreateProjectFolder(false);
  if (ModalRunner::Exec(dialog) != QDialog::Accepted || document_.IsClosePending()) return;
  const ProjectNode* chosen = document_.GetProjectTree().FindProjectByPath(indexName);
  if (chosen == nullptr) return;
  TreeBatchBuilder::RetrieveChoices choices;
  choices.localFolder = dialog.GetLocalFolder();
  choices.useMappedFolders = dialog.GetUseMappedFolders();
  choices.createProjectFolder = dialog.GetCreateProjectFolder();
  choices.getSubProjects = dialog.GetGetSubProjects();
  // Original versions are asked for exactly when the dialog's version choice is 0.
  choices.originalVersions = dialog.GetVersions() == 0;
  choices.editionWithSupplements = dialog.GetEditionAndSupplements();
  for (int s = 0; s < dialog.GetSupplements().GetCount(); ++s) {
    choices.supplements.push_back(dialog.GetSupplements().GetAt(s).GetInternalName());
  }
  // The backup option and the writeable choice go with this batch; the option is
  // also what the next retrieve dialog offers first.
  document_.SetReplaceMode(dialog.GetBackupOption());
  document_.QueueBatch(TreeBatchBuilder::Retrieve(*chosen, choices),
                       {dialog.GetBackupOption(), dialog.GetMakeWriteable()});
}

void CBrannockView::Publish() {
  // Publish toggles: a second use while preparing abandons the publication.
  if (document_.IsPreparingPublication()) {
    document_.AbandonPublication();
    return;
  }
  document_.SetPreparingPublication(true);
  CNewEditionDlg dialog(document_, this);
  // The dialog is told whether the relay's progress dialog is open or about to open.
  dialog.SetProgressWatch([this] { return relay_->GetDialog() != nullptr || relay_->IsOpenPending(); });
  const int result = ModalRunner::Exec(dialog);
  // When the library is closing, the publication is left as it is.
  if (document_.IsClosePending()) return;
  // A rejected dialog abandons; an accepted one leaves the publication prepared.
  if (result != QDialog::Accepted) document_.AbandonPublication();
}

void CBrannockView::DeleteProject() {
  const ProjectNode* node = CurrentProject();
  const std::string indexName = node == nullptr ? std::string() : node->GetIndexName();
  // The parent is worked out before the question is asked; with no current project both names are
  // empty and the generic question is shown.
  const std::string parent = ProjectTree::GetParentIndexName(document_.GetProjectTree().GetRoot(), indexName);
  const platform::NotifyAnswer answer = platform::Notify(
      {DeleteQuestion(node), "", platform::NotifyIcon::Question, platform::NotifyButtons::YesNo});
  if (answer != platform::NotifyAnswer::Yes || document_.IsClosePending()) return;
  document_.SendDeleteProject(parent, indexName);
}

std::string CBrannockView::DeleteQuestion(const ProjectNode* node) {
  if (node == nullptr) return kDeleteQuestion;
  // The counter yields no count when the project's document list cannot be read.
  return RefusalTexts::DeleteProject(kDeleteQuestion, *node, [this](const ProjectNode& project) -> std::optional<int> {
    ProjectDocumentList list;
    if (!ReadDocumentList(project, list)) return std::nullopt;
    return list.GetCount();
  });
}

bool CBrannockView::ReadDocumentList(const ProjectNode& project, ProjectDocumentList& list) {
  return document_.GetListCache().GetProjectDocumentList(project.GetIndexName(), document_.GetProjectTree(),
                                                         document_.GetLibraryFolder(), list);
}

void CBrannockView::RenameProject() {
  const ProjectNode* node = CurrentProject();
  if (node == nullptr) return;
  const std::string indexName = node->GetIndexName();
  CRenameDlg dialog(this);
  dialog.SetName(node->GetName());
  if (ModalRunner::Exec(dialog) != QDialog::Accepted || document_.IsClosePending()) return;
  // A name refused among the project's siblings is reported, and no request is sent.
  if (const std::optional<std::string> refusal = RefusalTexts::RenameToSibling(
          document_.GetProjectTree(), indexName, dialog.GetName(), CBrannockDoc::kProjectRenameRefused)) {
    platform::NotifyText(*refusal, platform::NotifyIcon::Warning);
    return;
  }
  document_.SendRenameProject(indexName, dialog.GetName());
}

void CBrannockView::ShowInformation() {
  const ProjectNode* node = CurrentProject();
  ProjectDocumentList documents;
  // No current project, or a list that cannot be read, gives a null list, so the text says the
  // documents are not listed yet; empty text shows nothing.
  const bool listed = node != nullptr && ReadDocumentList(*node, documents);
  const std::string text = rules_.InformationText(listed ? &documents : nullptr);
  if (!text.empty()) platform::Notify({text, "", platform::NotifyIcon::None, platform::NotifyButtons::Ok});
}

// ---- mouse -------------------------------------------------------------------------

void CBrannockView::mousePressEvent(QMouseEvent* event) {
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  if (event->button() == Qt::LeftButton) {
    const QPoint position = event->position().toPoint();
    // The press position is the starting point mouseMoveEvent measures a drag from.
    pressPosition_ = position;
    QTreeWidgetItem* widget = itemAt(position);
    // Boxes react only while a publication is prepared and not yet running, and only inside the
    // box's rect.
    if (widget != nullptr && document_.IsPreparingPublication() && !document_.IsPublicationRunning() &&
        CheckBoxRect(widget).contains(position)) {
      const TreeItem id = widget->data(0, kItemIdRole).value<qulonglong>();
      const LibraryTreeItems::Click click = items_.ClickCheckBox(id);
      if (click == LibraryTreeItems::Click::kTicked) document_.EnableDocumentCheckBoxes();
      if (click == LibraryTreeItems::Click::kUnticked) document_.DisableDocumentCheckBoxes();
      // A click that changed a box also makes its item the current project; the base handler still
      // runs after it.
      if (click != LibraryTreeItems::Click::kNone) document_.SetCurrentProject(id);
    }
  }
  QTreeWidget::mousePressEvent(event);
}

void CBrannockView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  // A drag begins only with the left button held, a recorded press, and a move of at least the
  // platform's drag distance.
  if (!(event->buttons() & Qt::LeftButton) || !pressPosition_ ||
      (position - *pressPosition_).manhattanLength() < QApplication::startDragDistance()) {
    QTreeWidget::mouseMoveEvent(event);
    return;
  }
  const QPoint start = *pressPosition_;
  // The press is used up, so one press starts at most one drag.
  pressPosition_.reset();
  // No drag while a publication is prepared or runs: it would change what is published.
  if (rules_.IsPublicationUnderWay()) return;
  // The drag is judged by the item under the press point, not the current cursor position.
  const ProjectNode* node = NodeOf(itemAt(start));
  if (!rules_.CanStartProjectDrag(node)) {
    QTreeWidget::mouseMoveEvent(event);
    return;
  }
  StartProjectDrag(node->GetIndexName());
}

void CBrannockView::mouseReleaseEvent(QMouseEvent* event) {
  pressPosition_.reset();
  QTreeWidget::mouseReleaseEvent(event);
}

void CBrannockView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTreeWidget::mouseDoubleClickEvent(event);
    return;
  }
  // A right double-click refreshes the item under the cursor; any other double-click behaves as
  // the base class does.
  Refresh(itemAt(event->position().toPoint()));
}

void CBrannockView::Refresh(QTreeWidgetItem* widget) {
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  if (widget == nullptr || rules_.IsPublicationUnderWay()) return;
  // The refreshed item becomes current first, so the document's current project is the one
  // refreshed.
  if (widget != currentItem()) setCurrentItem(widget);
  const ProjectNode* node = NodeOf(widget);
  if (node == nullptr) return;
  // Only a refresh below the root sets skipNextRefresh_, so the root's refresh always rebuilds the
  // tree.
  if (node->GetIndexName() != "Root") skipNextRefresh_ = true;
  document_.QueueBatch(TreeBatchBuilder::Refresh(*node));
}

// ---- drag and drop -----------------------------------------------------------------

void CBrannockView::StartProjectDrag(const std::string& indexName) {
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  QDrag drag(this);
  drag.setMimeData(DragMime::Make({DragMime::What::kProject, document_.GetLibraryFolder(), indexName}));
  DragCursor::Apply(drag);
  // ExecDrag blocks until the drag ends; a drop on this view is already stored in pendingDrop_
  // then and runs right here, which leaves the dropEvent timer nothing to do.
  ModalRunner::ExecDrag(drag, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  if (document_.IsClosePending()) return;
  RunPendingDrop();
}

bool CBrannockView::MayDrop(const std::optional<DragMime::Payload>& payload, const QPoint& position) const {
  // Payloads from another library folder, or arriving while a publication is under way, are never
  // dropped.
  if (!payload || payload->libraryFolder != document_.GetLibraryFolder() || rules_.IsPublicationUnderWay()) {
    return false;
  }
  const ProjectNode* target = NodeOf(itemAt(position));
  return payload->what == DragMime::What::kProject ? rules_.MayDropProject(payload->subject, target)
                                                   : rules_.MayDropDocuments(target);
}

void CBrannockView::dragEnterEvent(QDragEnterEvent* event) {
  const std::optional<DragMime::Payload> payload = DragMime::Read(event->mimeData());
  // Entry checks only the library; whether a target takes the drop is decided on each move.
  if (payload && payload->libraryFolder == document_.GetLibraryFolder()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CBrannockView::dragMoveEvent(QDragMoveEvent* event) {
  if (MayDrop(DragMime::Read(event->mimeData()), event->position().toPoint())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CBrannockView::dropEvent(QDropEvent* event) {
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  const std::optional<DragMime::Payload> payload = DragMime::Read(event->mimeData());
  const QPoint position = event->position().toPoint();
  // Only one drop waits at a time; a second one is refused until the first has run.
  if (pendingDrop_ || !MayDrop(payload, position)) {
    event->ignore();
    return;
  }
  // The target is kept by index name so it can be found again after the comments dialog.
  PendingDrop drop{payload->what, NodeOf(itemAt(position))->GetIndexName(), payload->subject};
  if (drop.what == DragMime::What::kDocuments) {
    // The source deletes its list when the drag ends and rewrites it for the next
    // drag: the batch reads a copy of its own, whenever it runs.
    drop.subject = document_.GetApp().MakeTemporaryFileName();
    if (!platform::fs::CopyFile(payload->subject, drop.subject, platform::fs::CopyMode::Overwrite)) {
      platform::fs::DeleteFile(drop.subject);
      event->ignore();
      return;
    }
  }
  pendingDrop_ = drop;
  event->acceptProposedAction();
  // The comments are asked for once the drag loop has ended.
  QTimer::singleShot(0, this, &CBrannockView::RunPendingDrop);
}

void CBrannockView::RunPendingDrop() {
  if (!pendingDrop_) return;
  const PendingDrop drop = *pendingDrop_;
  // The pending drop is cleared before any dialog, so a second call, from the timer or from
  // StartProjectDrag, does nothing.
  pendingDrop_.reset();
  const bool documents = drop.what == DragMime::What::kDocuments;
  const auto discard = [&] {
    if (documents) platform::fs::DeleteFile(drop.subject);
  };
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  CCommentsDlg dialog(this);
  const int result = ModalRunner::Exec(dialog);
  if (result != QDialog::Accepted || document_.IsClosePending()) {
    discard();
    return;
  }
  std::string comments = dialog.GetComments();
  TrimString(comments);
  // Comments that are empty after trimming refuse the drop with an error.
  if (comments.empty()) {
    platform::Notify({kCommentsRequired, "", platform::NotifyIcon::Error, platform::NotifyButtons::Ok});
    discard();
    return;
  }
  ProjectTree& tree = document_.GetProjectTree();
  ProjectNode* target = tree.FindProjectByPath(drop.targetIndexName);
  ProjectNode* dragged = documents ? nullptr : tree.FindProjectByPath(drop.subject);
  // The target, and for a project drop the dragged project, must still exist after the dialog.
  if (target == nullptr || (!documents && dragged == nullptr)) {
    discard();
    return;
  }
  if (!documents) {
    document_.QueueBatch(TreeBatchBuilder::DropProject(document_, *dragged, *target, comments));
    return;
  }
  InstructionBatch batch = TreeBatchBuilder::DropDocuments(*target, drop.subject, comments);
  // The batch now owns the temporary copy, so it is not deleted here.
  batch.AddOwnedFile(drop.subject);
  document_.QueueBatch(std::move(batch));
}
