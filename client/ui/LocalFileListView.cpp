/*
 * Shows the files and folders of one local folder as a sortable list, lets the user move between
 * folders, and adds selected items to the library. ShowFolder points the listing at a folder,
 * records it on the document, retitles the frame and calls FillList. FillList rebuilds every row
 * from the listing's entries, stores each entry's index in its row for EntryOf, and rewatches the
 * folder. File-system changes restart a single-shot timer that calls Relist, which rebuilds while
 * keeping the selection by name. Add to Library either sends files straight to the current project
 * or goes through a dialog that also queues folder instructions, and menu commands and document
 * hints reach the same handlers.
 */
#include "client/ui/LocalFileListView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <QStyle>
#include <QToolTip>
#include <set>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/ClientHints.h"
#include "client/rules/FolderInstructionBuilder.h"
#include "client/rules/LocalAddRules.h"
#include "client/rules/LocalFileRow.h"
#include "client/rules/OpenAction.h"
#include "client/ui/CAddToLibraryDlg.h"
#include "client/ui/CCommentsDlg.h"
#include "client/ui/CommandIds.h"
#include "client/ui/ExternalLaunch.h"
#include "client/ui/LibraryImages.h"
#include "client/ui/ModalRunner.h"
#include "client/ui/PaneSizeStore.h"
#include "common/ui/CChooseDirectoryDlg.h"
#include "platform/Notifier.h"
#include "platform/fs.h"

namespace {

// Each column starts as wide as its heading and its widest value, where the column
// has one; the rows widen it further.
struct Column {
  const char* heading;
  Qt::Alignment alignment;
  // When set, returns a sample text whose width sets the column's starting width; when null,
  // AddColumn gets an empty sample.
  QString (*widest)() = nullptr;
};
// The order here is the column index: FillList places the row texts by this index, and header
// clicks pass it to ClickColumn.
constexpr Column kColumns[] = {
    {"Document Name", Qt::AlignLeft},
    {"Modified", Qt::AlignLeft, &CListViewEx::DateTimeWidthSample},
    {"Edit Status", Qt::AlignLeft},
    {"Check Out Status", Qt::AlignLeft},
    {"File Size", Qt::AlignRight, &CListViewEx::FileSizeWidthSample},
    {"Project Status", Qt::AlignLeft},
};
constexpr int kHelpTopic = 131202;  // the library window's topic
constexpr int kRelistDelayMs = 200;  // a retrieval writing many files relists once
constexpr int kMostWatchedFiles = 1000;  // of a folder's files, beside the folder itself

// Maps a row's image code to an icon; member and checked-out rows share one library image, and any
// unlisted code falls back to the plain file icon.
QIcon RowIcon(const QStyle& style, int image) {
  switch (image) {
    case LocalFileRow::kParentImage: return style.standardIcon(QStyle::SP_FileDialogToParent);
    case LocalFileRow::kChooseImage: return style.standardIcon(QStyle::SP_DirOpenIcon);
    case LocalFileRow::kMappedFolderImage: return QIcon(LibraryImages::Image(LibraryImages::kClosedProject));
    case LocalFileRow::kFolderImage: return style.standardIcon(QStyle::SP_DirIcon);
    case LocalFileRow::kMemberImage:
    case LocalFileRow::kCheckedOutImage: return QIcon(LibraryImages::Image(LibraryImages::kIncluded));
    default: return style.standardIcon(QStyle::SP_FileIcon);
  }
}

// Shows the text in a notification titled with the application's display name and offering only an
// Ok button.
void Tell(const char* text, platform::NotifyIcon icon) {
  platform::Notify({text, QApplication::applicationDisplayName().toStdString(), icon, platform::NotifyButtons::Ok});
}

}  // namespace

// The listing is bound to the document's library. Drops are refused on both the widget and its
// viewport, because the viewport takes the drag events.
LocalFileListView::LocalFileListView(CBrannockDoc& document, QWidget* parent)
    : CListViewEx(parent),
      DocumentView(UpdateHint::kLocalFileListView),
      document_(document),
      listing_(LocalFolderListing::LibraryOf(document)) {
  setObjectName("LocalFileListView");
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(false);
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
  // Clicking a header section changes the listing's sort and refills the list.
  connect(&GetSortHeader(), &QHeaderView::sectionClicked, this, &LocalFileListView::OnColumnClick);
  connect(this, &QTreeWidget::itemDoubleClicked, this, &LocalFileListView::OnItemDoubleClick);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &LocalFileListView::OnSelectionChanged);
  // Each watcher signal restarts this single-shot timer. A burst of changes that are each less
  // than 200 ms apart yields one Relist, 200 ms after the last change.
  relistTimer_.setSingleShot(true);
  relistTimer_.setInterval(kRelistDelayMs);
  connect(&relistTimer_, &QTimer::timeout, this, &LocalFileListView::Relist);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { relistTimer_.start(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { relistTimer_.start(); });
}

// The base class handles the event first, and its result is returned unchanged. A resize also
// stores the pane's width and height in the user profile.
bool LocalFileListView::event(QEvent* event) {
  const bool handled = CListViewEx::event(event);
  // The pane's own size (resizeEvent sees the viewport's).
  if (event->type() == QEvent::Resize) {
    PaneSizeStore::Store(document_.GetApp(), static_cast<QResizeEvent*>(event)->size(),
                         &UserProfile::SetLocalFileListWidth, &UserProfile::SetLocalFileListHeight);
  }
  return handled;
}

// Adds the columns before the first ShowFolder, so FillList writes into columns that already
// exist.
void LocalFileListView::OnInitialUpdate() {
  for (const Column& column : kColumns) {
    AddColumn(column.heading, column.alignment, 0, column.widest != nullptr ? column.widest() : QString());
  }
  setProperty("helpTopic", kHelpTopic);
  setWhatsThis(
      tr("The files and folders of a local folder. Double-click a folder to open it; select files and "
         "folders and choose Add to Library to add them."));
  // Starts sorted by name.
  listing_.SetSort(LocalFolderListing::kName, true);
  ShowFolder(document_.GetStartLocalFolder());
}

// ----- filling -----

std::string LocalFileListView::WindowTitle(const std::string& folder) const {
  // The program's own copies of a library are no place the user chose: not shown.
  const std::string& library = document_.GetDisplayName();
  if (document_.IsClientOwnFolder(folder)) return library;
  // For example, library "Specs" and folder "/home/u/docs" give "Specs - /home/u/docs".
  return library + " - " + folder;
}

void LocalFileListView::ShowFolder(const std::string& folder) {
  listing_.SetFolder(folder);
  // The listing gets the new folder before FillList, which reads its entries from the listing.
  document_.SetShownLocalFolder(folder);
  // The library window's title names the library and follows the folder.
  QWidget* frame = parentWidget();
  while (frame != nullptr && qobject_cast<QMdiSubWindow*>(frame) == nullptr) frame = frame->parentWidget();
  (frame != nullptr ? frame : window())->setWindowTitle(QString::fromStdString(WindowTitle(folder)));
  FillList();
}

// Watches the shown folder and up to 1000 of its non-folder entries. When the folder is empty or
// is not a folder, nothing is wanted, so every watched path is removed. A trailing slash is
// dropped except from a lone "/", so "/data/docs/" is watched as "/data/docs".
void LocalFileListView::WatchFolder() {
  QString folder = QString::fromStdString(listing_.GetFolder());
  if (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  QStringList wanted;
  if (!folder.isEmpty() && platform::fs::IsFolder(folder.toStdString())) {
    wanted.append(folder);
    // A change of a file's content alone is no change of its folder: the files are watched too.
    for (const LocalFileEntry& entry : listing_.GetEntries()) {
      // The check comes before each append, and the folder is already in the list, so at most 1001
      // paths are watched: the folder and 1000 files.
      if (wanted.size() > kMostWatchedFiles) break;
      if (!entry.IsDirectory()) wanted.append(QString::fromStdString(listing_.PathOf(entry)));
    }
  }
  QStringList watched = watcher_.directories() + watcher_.files();
  std::sort(wanted.begin(), wanted.end());
  std::sort(watched.begin(), watched.end());
  // Comparing the two sorted lists means a refresh that finds the same paths leaves the watcher
  // untouched. Otherwise every old path is removed and every wanted path is added.
  if (watched == wanted) return;
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  if (!wanted.isEmpty()) watcher_.addPaths(wanted);
}

void LocalFileListView::FillList() {
  const QSignalBlocker quiet(this);
  clear();
  // Fill re-reads the entries. The indexes stored in the rows point into this vector, so every
  // Fill must be followed by rebuilding all rows, as this method does.
  listing_.Fill();
  GetSortHeader().SetSortMark(listing_.GetSortColumn(), listing_.IsAscending());
  const std::vector<LocalFileEntry>& entries = listing_.GetEntries();
  QList<QTreeWidgetItem*> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LocalFileRow shown = LocalFileRow::Of(entries[i]);
    auto* row = new QTreeWidgetItem;
    for (std::size_t c = 0; c < shown.texts.size(); ++c) {
      row->setText(static_cast<int>(c), QString::fromStdString(shown.texts[c]));
      row->setTextAlignment(static_cast<int>(c), ColumnAlignment(static_cast<int>(c)));
    }
    row->setIcon(0, RowIcon(*style(), shown.image));
    // The entry's index into the listing lets EntryOf find the row's entry again.
    row->setData(0, kItemDataRole, static_cast<int>(i));
    rows.append(row);
  }
  addTopLevelItems(rows);
  WatchFolder();
  FitColumnsToContents();
  WidenWindowToShowColumns();
  OnSelectionChanged();
}

// Relists only while a current project exists.
void LocalFileListView::RefreshKeepingSelection() {
  if (CurrentProject() != nullptr) Relist();
}

// Stops the timer so a relist that is already pending does not run again. The selection is
// remembered by first-column text. Each remembered name selects only the first row showing it, and
// names whose rows are gone are dropped. The loop ends early once every name is restored.
void LocalFileListView::Relist() {
  relistTimer_.stop();
  std::set<QString> remembered;
  for (const QTreeWidgetItem* item : selectedItems()) remembered.insert(item->text(0));
  FillList();
  const QSignalBlocker quiet(this);
  for (int i = 0; i < topLevelItemCount() && !remembered.empty(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    if (remembered.erase(item->text(0)) > 0) item->setSelected(true);
  }
  OnSelectionChanged();
}

// Returns null for a null item or for a stored index outside the current entries.
const LocalFileEntry* LocalFileListView::EntryOf(const QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  const int index = item->data(0, kItemDataRole).toInt();
  const std::vector<LocalFileEntry>& entries = listing_.GetEntries();
  return index >= 0 && index < static_cast<int>(entries.size()) ? &entries[static_cast<std::size_t>(index)] : nullptr;
}

// Returns copies of the selected entries in row order, top to bottom, and not in the order they
// were selected.
std::vector<LocalFileEntry> LocalFileListView::SelectedEntries() const {
  std::vector<LocalFileEntry> selected;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    if (item->isSelected()) {
      if (const LocalFileEntry* entry = EntryOf(item)) selected.push_back(*entry);
    }
  }
  return selected;
}

// ----- navigation -----

void LocalFileListView::OnColumnClick(int column) {
  listing_.ClickColumn(column);
  FillList();
}

// Enter and double-click both come here. OpenAction decides whether the entry opens with the
// desktop; a failure to open warns with the path. Otherwise the choose entry opens the chooser,
// the parent entry moves up when the folder has a parent, and any other name is shown as a child
// folder.
void LocalFileListView::OnItemDoubleClick(QTreeWidgetItem* item) {
  const LocalFileEntry* entry = EntryOf(item);
  if (entry == nullptr) return;
  const OpenAction::Row row = entry->IsDirectory() ? OpenAction::Row::kFolder : OpenAction::Row::kLocalFile;
  if (OpenAction::For(row, true) == OpenAction::Action::kOpenLocalCopy) {
    const std::string path = listing_.PathOf(*entry);
    if (!ExternalLaunch::OpenWithDesktop(path)) {
      platform::NotifyText(ExternalLaunch::kNotOpened + path, platform::NotifyIcon::Warning);
    }
    return;
  }
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  const std::string name = entry->GetBaseName();
  if (name == LocalFolderListing::kChooseEntry) {
    ChooseFolder();
  } else if (name == LocalFolderListing::kParentEntry) {
    if (const auto parent = LocalFolderListing::ParentOf(listing_.GetFolder())) ShowFolder(*parent);
  } else {
    ShowFolder(LocalFolderListing::ChildOf(listing_.GetFolder(), name));
  }
}

// Returns true only when a different folder was chosen and shown. It returns false on cancel, on
// choosing the shown folder, or when the document began closing while the dialog was open.
bool LocalFileListView::ChooseFolder() {
  CChooseDirectoryDlg chooser(this);
  chooser.SetInitialPath(listing_.GetFolder(), true);
  const bool chosen = ModalRunner::Exec(chooser) == QDialog::Accepted;
  if (document_.IsClosePending() || !chosen || chooser.GetPath() == listing_.GetFolder()) return false;
  ShowFolder(chooser.GetPath());
  return true;
}

// ----- commands and hints -----

bool LocalFileListView::IsPublicationBusy() const {
  // Busy while a publication is being prepared or is running.
  return document_.IsPreparingPublication() || document_.IsPublicationRunning();
}

// Tells the document whether any selected entry can be added.
void LocalFileListView::OnSelectionChanged() {
  document_.SetLocalSelection(LocalAddRules::HasAddable(SelectedEntries()));
}

// Unknown commands get a default status. Add to Library is enabled only when the selection passes
// the add rules and no publication is busy. The tool-tips entry carries the document's tips
// setting in its third field.
CommandStatus LocalFileListView::QueryCommand(int command) {
  switch (command) {
    case CommandIds::kAddToLibrary:
      return {true, LocalAddRules::IsEnabled(SelectedEntries(), IsPublicationBusy()), false};
    case CommandIds::kChooseLocalFolder: return {true, true, false};
    case CommandIds::kToolTips: return {true, false, document_.AreTipsOn()};
    default: return {};
  }
}

// Only the two listed commands act. Any other command is ignored, though the hold is still taken.
void LocalFileListView::RunCommand(int command) {
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  if (command == CommandIds::kAddToLibrary) OnAddToLibrary();
  if (command == CommandIds::kChooseLocalFolder) ChooseFolder();
}

void LocalFileListView::OnUpdate(int code) {
  switch (code) {
    // A change to the project tree relists at once. Changes to projects or documents relist only
    // while a project is current.
    case ClientHints::kProjectTree: Relist(); break;
    case ClientHints::kProjectAdded:
    case ClientHints::kDocumentList:
    case ClientHints::kDocumentFiles: RefreshKeepingSelection(); break;
    case ClientHints::kAddSelectedLocalFiles: {
      OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
      // Applies the same enablement rule as the menu command before adding.
      if (LocalAddRules::IsEnabled(SelectedEntries(), IsPublicationBusy())) OnAddToLibrary();
      break;
    }
    case ClientHints::kChooseLocalFolder: {
      OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
      // The document's local selection is cleared only when a new folder was actually shown.
      if (ChooseFolder()) document_.SetLocalSelection(false);
      break;
    }
    default: break;
  }
}

// ----- Add to Library -----

ProjectNode* LocalFileListView::CurrentProject() const {
  // A tree item of 0 means no project is current.
  const TreeItem item = document_.GetCurrentProjectItem();
  return item == 0 ? nullptr : document_.GetProjectTree().FindProjectByTreeItem(item);
}

// Returns no names for the root index name or when the cache cannot produce the project's document
// list.
std::vector<std::string> LocalFileListView::DocumentNames(const std::string& indexName) const {
  ProjectDocumentList list;
  std::vector<std::string> names;
  if (!ProjectNode::IsRootIndexName(indexName) &&
      document_.GetListCache().GetProjectDocumentList(indexName, document_.GetProjectTree(),
                                                      document_.GetLibraryFolder(), list)) {
    for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.GetAt(i)->GetName());
  }
  return names;
}

// With no current project, the known names are empty. The quick plan either refuses the root,
// sends the files straight to the current project, or falls back to the dialog.
void LocalFileListView::OnAddToLibrary() {
  const std::vector<LocalFileEntry> selected = SelectedEntries();
  const ProjectNode* current = CurrentProject();
  const std::vector<std::string> known =
      current == nullptr ? std::vector<std::string>() : DocumentNames(current->GetIndexName());
  const LocalAddRules::QuickPlan quick = LocalAddRules::PlanQuick(current, listing_.GetFolder(), known, selected);
  switch (quick.outcome) {
    case LocalAddRules::QuickPlan::kRootRefused: Tell(LocalAddRules::kRootRefusal, platform::NotifyIcon::Error); return;
    case LocalAddRules::QuickPlan::kSend: AddToCurrentProject(current->GetIndexName(), quick.files); return;
    case LocalAddRules::QuickPlan::kGeneral: AddThroughDialog(selected, current); return;
  }
}

// Asks for comments first. On cancel, or when the document began closing, nothing is sent; a
// failed send is reported.
void LocalFileListView::AddToCurrentProject(const std::string& indexName, const std::vector<std::string>& files) {
  CCommentsDlg comments(this);
  const bool confirmed = ModalRunner::Exec(comments) == QDialog::Accepted;
  if (document_.IsClosePending() || !confirmed) return;
  if (!document_.SendAddDocuments(indexName, listing_.GetFolder(), files, comments.GetComments())) {
    Tell(LocalAddRules::kSendFailed, platform::NotifyIcon::None);
  }
}

// The preset parent comes from the projects mapped to this folder, the project for this folder and
// the current project. It is then moved outside the folders being added. After the dialog, files
// are sent only to a non-root parent. Folder instructions are then built into a batch, and the
// batch is queued only when the build succeeds and is not empty.
void LocalFileListView::AddThroughDialog(const std::vector<LocalFileEntry>& selected, const ProjectNode* current) {
  ProjectTree& tree = document_.GetProjectTree();
  std::vector<std::string> mappedNames;
  tree.FindProjectsMappedToFolder(listing_.GetFolder(), mappedNames);
  const std::string folder = listing_.GetFolder();
  const std::vector<std::string> addedFolders = LocalAddRules::FoldersToAdd(selected);
  std::vector<std::string> addedPaths;
  for (const std::string& name : addedFolders) addedPaths.push_back(LocalFolderListing::ChildOf(folder, name));
  const std::string preset = LocalAddRules::OutsideAddedFolders(
      LocalAddRules::PresetParent(mappedNames, tree.FindProjectByLocalFolder(folder), current), tree, addedPaths);
  CAddToLibraryDlg dialog(document_, folder, preset, !addedFolders.empty(), this);
  const bool confirmed = ModalRunner::Exec(dialog) == QDialog::Accepted;
  if (document_.IsClosePending() || !confirmed) return;
  std::string parent = dialog.GetParentIndexName();
  if (LocalAddRules::RefusesRoot(parent, selected)) {
    Tell(LocalAddRules::kRootRefusal, platform::NotifyIcon::Error);
    return;
  }
  if (ProjectNode::IsRootIndexName(parent)) parent.clear();
  // Files never go to the root, members of a project here included.
  const std::vector<std::string> files =
      parent.empty() ? std::vector<std::string>() : LocalAddRules::FilesToSend(selected, DocumentNames(parent));
  if (!files.empty() && !document_.SendAddDocuments(parent, folder, files, dialog.GetComments())) {
    Tell(LocalAddRules::kSendFailed, platform::NotifyIcon::None);
    // A failed file send still goes on to the folder instructions unless the document is closing.
    if (document_.IsClosePending()) return;
  }
  InstructionBatch batch;
  batch.SetRuleSet(dialog.GetRuleSet());
  batch.SetComments(dialog.GetComments());
  batch.GetInstruction(0)->SetIndexName(parent);
  // The builder scans each added folder through the document using the chosen rule set.
  FolderInstructionBuilder builder(
      tree, [this](std::vector<LocalFileEntry>& entries, const std::string& path, const FolderRuleSet& rules) {
        document_.ScanLocalFolder(entries, path, rules);
      });
  // On a mismatch, the error is shown and no batch is queued.
  if (!builder.AddFolders(batch, addedFolders, dialog.GetConfirmedFolder(), folder)) {
    const std::string text = FolderInstructionBuilder::MismatchText(builder.GetMismatch());
    Tell(text.c_str(), platform::NotifyIcon::Error);
    return;
  }
  if (!batch.IsEmpty()) document_.QueueBatch(std::move(batch));
}

// ----- tool tips and drops -----

bool LocalFileListView::viewportEvent(QEvent* event) {
  // Returns true for every tool-tip event, so the base class never shows its own tip. When tips
  // are on and the cursor is over a row, the tip is that entry's full path; otherwise any tip is
  // hidden.
  if (event->type() != QEvent::ToolTip) return CListViewEx::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const LocalFileEntry* entry = document_.AreTipsOn() ? EntryOf(itemAt(help->pos())) : nullptr;
  if (entry == nullptr) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), QString::fromStdString(listing_.PathOf(*entry)), viewport());
  }
  return true;
}

void LocalFileListView::keyPressEvent(QKeyEvent* event) {
  // Return or Enter on the current row acts as a double-click on it.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem() != nullptr) {
    OnItemDoubleClick(currentItem());
    return;
  }
  CListViewEx::keyPressEvent(event);
}

// Nothing is dropped on the local list.
void LocalFileListView::dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void LocalFileListView::dragMoveEvent(QDragMoveEvent* event) { event->ignore(); }
