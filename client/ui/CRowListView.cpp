/*
 * Shows the current project's documents as rows of a tree widget and runs the document commands on
 * the rows the user ticks. The row model rows_ holds the rows, their ticks, sort order and
 * expansion. ShowRows copies it into the widget, matching items to rows by id and redrawing only
 * items whose stamp changed. Mouse, keyboard, filter and hint handlers change the model and then
 * call ShowRows. Each command passes QueryCommand first and holds the open libraries while it
 * runs. Commands that consume ticks use TicksUntilDone, which puts the ticks back unless the
 * command sends its request.
 */
#include "client/ui/CRowListView.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <optional>
#include <string>
#include <unordered_set>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/ClientHints.h"
#include "client/document/RefusalTexts.h"
#include "client/library/DocumentListCache.h"
#include "client/rules/DocumentRowTexts.h"
#include "client/rules/OperationTargets.h"
#include "client/rules/CommandRights.h"
#include "client/rules/TreeCommandRules.h"
#include "client/ui/CAboutDlg.h"
#include "client/ui/CCheckoutOptionsDlg.h"
#include "client/ui/CCommentsDlg.h"
#include "client/ui/CInformationDlg.h"
#include "client/ui/CNewEditionDlg.h"
#include "client/ui/CommandIds.h"
#include "client/ui/OperationCommands.h"
#include "client/ui/CRenameDlg.h"
#include "client/ui/DragCursor.h"
#include "client/ui/DragMime.h"
#include "client/ui/ModalRunner.h"
#include "client/ui/PaneSizeStore.h"
#include "client/ui/TickBoxImages.h"
#include "client/ui/WaitCursor.h"
#include "common/RecordFields.h"
#include "common/StringHelpers.h"
#include "common/ui/CChooseDirectoryDlg.h"
#include "platform/fs.h"
#include "platform/Notifier.h"

namespace {

namespace rules = DocumentCommandRules;

// Item roles beside CListViewEx's: which model row an item shows, and at which change.
constexpr int kRowIdRole = Qt::UserRole + 2;
// Stored per item and compared in ShowItem, so an item whose row has the same stamp is not
// redrawn.
constexpr int kRowStampRole = Qt::UserRole + 3;

// A null item gives 0, which ShowRows reads as "no kept item follows".
std::uint64_t ItemId(const QTreeWidgetItem* item) {
  return item == nullptr ? 0 : item->data(0, kRowIdRole).toULongLong();
}

// Each column starts as wide as its heading and its widest value, where the column
// has one; the rows widen it further.
struct Column {
  // Column heading text, passed to AddColumn.
  const char* heading;
  Qt::Alignment alignment;
  // Returns a sample value used as the column's starting width; null leaves only the heading to
  // set it.
  QString (*widest)() = nullptr;
};
// The order here is the column index order: ShowItem writes the c-th cell from DocumentRowTexts
// into column c, aligned by ColumnAlignment(c).
constexpr Column kColumns[] = {
    {"Document Name", Qt::AlignLeft},
    {"Revision", Qt::AlignRight},
    {"Revision Date", Qt::AlignLeft, &CListViewEx::DateTimeWidthSample},
    {"Status", Qt::AlignLeft},
    {"File Size", Qt::AlignRight, &CListViewEx::FileSizeWidthSample},
    {"Summary Information", Qt::AlignLeft},
};

}  // namespace

// Tick-box clicks go to OnStateImageClicked, and header clicks go to OnColumnClick, which
// re-sorts.
CRowListView::CRowListView(CBrannockDoc& document, QWidget* parent)
    : CListViewEx(parent), DocumentView(UpdateHint::kDocumentListView), document_(document), opener_(document, this) {
  setObjectName("CRowListView");
  connect(this, &CListViewEx::stateImageClicked, this, &CRowListView::OnStateImageClicked);
  connect(&GetSortHeader(), &QHeaderView::sectionClicked, this, &CRowListView::OnColumnClick);
}

void CRowListView::OnInitialUpdate() {
  // The state images are set before any row asks SetStateImage for a tick state.
  SetStateImages(TickBoxImages::Make());
  for (const Column& column : kColumns) {
    AddColumn(column.heading, column.alignment, 0, column.widest != nullptr ? column.widest() : QString());
  }
  // The header mark follows the model's sort order, which may already be set before the first
  // fill.
  GetSortHeader().SetSortMark(rows_.GetSortOrder().GetColumn(), rows_.GetSortOrder().IsAscending());
  setProperty("helpTopic", kHelpTopic);
  setWhatsThis(tr("The documents of the current project. Tick documents to act on them; double-click one to show "
                  "its versions; right-click one, or press the Menu key, for its commands and details."));
}

// Bundles the document's three publication states. Nearly every model call takes it, so ticks and
// commands are judged against the state at call time.
PublicationFlags CRowListView::Flags() const {
  return {document_.IsPreparingPublication(), document_.IsPublicationRunning(),
          document_.AreDocumentCheckBoxesEnabled()};
}

ProjectNode* CRowListView::FindCurrentProject() {
  const TreeItem item = document_.GetCurrentProjectItem();
  // Tree item 0 means no project is chosen, and callers then get null.
  return item == 0 ? nullptr : document_.GetProjectTree().FindProjectByTreeItem(item);
}

DocumentCommandRules::Situation CRowListView::CurrentSituation() {
  const ProjectNode* project = FindCurrentProject();
  // A snapshot for the command rules. The local folder is empty when no project is chosen.
  return {Flags(), document_.IsPublisher(), document_.HasLocalSelection(), document_.GetUserText(),
          project == nullptr ? std::string() : project->GetLocalFolder(), document_.IsUndoCheckOutServed()};
}

bool CRowListView::IsClosePending() const { return document_.IsClosePending(); }

std::string CRowListView::DragFilePath() const {
  // The drag list file lives in the library folder, under a fixed name.
  return EnsureTrailingBackslash(document_.GetLibraryFolder()) + kDragFileName;
}

// ----- filling -----

void CRowListView::FillDocumentRows(bool keepList) {
  // Nothing is refilled while a publication is running.
  const PublicationFlags flags = Flags();
  if (flags.running) return;
  WaitCursor wait;
  // The locales are read again on each fill, so the row texts follow the user's current number and
  // date settings.
  locale_ = platform::UserNumberLocale();
  dateLocale_ = platform::UserDateLocale();
  const ProjectNode* project = FindCurrentProject();
  // With no project the path is empty. OnColumnClick passes keepList true, and RefillDocumentList
  // passes false.
  const std::string path =
      project == nullptr ? "" : DocumentListCache::VersionsFilePath(document_.GetLibraryFolder(), project->GetCacheFilePath());
  rows_.Fill(path, keepList, flags);
  std::string shownPath;
  // The shown path joins the tree's names with "/", e.g. {"A", "B"} gives "A/B".
  if (project != nullptr) {
    for (const std::string& name : document_.GetProjectTree().GetShownPath(project->GetIndexName())) {
      shownPath += (shownPath.empty() ? "" : "/") + name;
    }
  }
  rows_.SetProjectPath(shownPath);
  GetSortHeader().SetSortMark(rows_.GetSortOrder().GetColumn(), rows_.GetSortOrder().IsAscending());
  ShowRows();
  // Row indices may have moved, so a remembered context row no longer holds.
  contextRow_ = -1;
  // Runs after ShowRows, so the items it selects already exist.
  SelectPendingDocument();
}

int CRowListView::TickedDocumentCount() const { return rules::CountTickedDocuments(rows_); }

void CRowListView::SetFilter(const DocumentFilter& filter) {
  // The user text and flags let the model decide which rows the filter keeps.
  rows_.SetFilter(filter, document_.GetUserText(), Flags());
  contextRow_ = -1;
  ShowRows();
}

void CRowListView::GoToDocument(const std::string& name) {
  const ProjectNode* project = FindCurrentProject();
  // Without a project nothing is pending, and the call below returns at once.
  pendingDocument_ = project == nullptr ? std::string() : name;
  pendingProject_ = project == nullptr ? std::string() : project->GetIndexName();
  // If the document is not shown yet, it stays pending and each later fill tries again.
  SelectPendingDocument();
}

void CRowListView::SelectPendingDocument() {
  // An empty pending name means there is nothing to select.
  if (pendingDocument_.empty()) return;
  // Another project chosen meanwhile: the document is no longer where the user goes.
  const ProjectNode* project = FindCurrentProject();
  if (project == nullptr || project->GetIndexName() != pendingProject_) {
    pendingDocument_.clear();
    return;
  }
  // Row r and top-level item r are the same row, because ShowRows keeps the items in model order.
  // The first row whose shown version has that name wins.
  for (int r = 0; r < rows_.GetRowCount(); ++r) {
    const DocumentRowModel::Row& row = rows_.GetRow(r);
    const DocumentVersionEntry* shown = rows_.GetList().GetAt(row.document)->GetVersion(row.version);
    if (shown == nullptr || shown->GetName() != pendingDocument_) continue;
    pendingDocument_.clear();
    setCurrentItem(topLevelItem(r));
    scrollToItem(topLevelItem(r));
    setFocus(Qt::OtherFocusReason);
    return;
  }
}

void CRowListView::PrepareContextMenu(int row) {
  // An out-of-range row becomes -1, e.g. row == GetRowCount() gives -1, and the Details command is
  // then disabled.
  contextRow_ = row >= 0 && row < rows_.GetRowCount() ? row : -1;
  // The row pointed at is the one the menu's History and Details speak of.
  if (contextRow_ >= 0) setCurrentItem(topLevelItem(contextRow_));
  // The model may tick the pointed row for the menu; items are redrawn only when it reports a
  // change.
  if (rows_.TickForContextMenu(contextRow_, Flags())) ShowRows();
}

void CRowListView::RefillDocumentList() {
  // The list is emptied and shown empty first, so it stays empty when the load below fails or is
  // skipped.
  rows_.ClearRows();
  ShowRows();
  rows_.SaveTicks();
  ProjectNode* project = FindCurrentProject();
  // No project, an empty index name, the "Root" project or a failed load all leave the list empty.
  if (project == nullptr || project->GetIndexName().empty() || project->GetIndexName() == "Root" ||
      !document_.LoadProjectDocuments(*project)) {
    return;
  }
  // keepList false: the rows are built anew from the loaded documents.
  FillDocumentRows(false);
}

// Reconciles the widget items with the model rows by id. Items whose id no row has are deleted.
// Kept items are redrawn only if their stamp changed. Each run of new rows is built and inserted
// before the next kept item. Example: items [1,2,3] and rows [1,4,3] first drop item 2. Row 1
// matches. Row 4 does not match kept item 3, so 4 is built and inserted at index 1. Row 3 then
// matches.
void CRowListView::ShowRows() {
  const std::vector<DocumentRowModel::Row>& rows = rows_.GetRows();
  std::unordered_set<std::uint64_t> ids;
  for (const auto& row : rows) ids.insert(row.id);
  std::vector<int> gone;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (ids.count(ItemId(topLevelItem(i))) == 0) gone.push_back(i);
  }
  if (static_cast<int>(gone.size()) == topLevelItemCount()) {
    clear();   // a fill: every row is new
  } else {
    // Removing from the highest index down keeps the lower indices in gone valid.
    for (auto i = gone.rbegin(); i != gone.rend(); ++i) delete takeTopLevelItem(*i);
  }
  // The kept items are the model's rows in order with new rows between them.
  for (int r = 0; r < static_cast<int>(rows.size());) {
    QTreeWidgetItem* item = topLevelItem(r);
    // At the end of the items this is 0, so the inner loop builds every remaining row.
    const std::uint64_t nextKept = ItemId(item);
    if (item != nullptr && nextKept == rows[static_cast<std::size_t>(r)].id) {
      ShowItem(*item, rows[static_cast<std::size_t>(r)]);
      ++r;
      continue;
    }
    QList<QTreeWidgetItem*> fresh;
    const int start = r;
    for (; r < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(r)].id != nextKept; ++r) {
      auto* made = new QTreeWidgetItem();
      made->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(rows[static_cast<std::size_t>(r)].id));
      ShowItem(*made, rows[static_cast<std::size_t>(r)]);
      fresh.append(made);
    }
    insertTopLevelItems(start, fresh);
  }
  // Column widths and the window width are refitted after every change.
  FitColumnsToContents();
  WidenWindowToShowColumns();
}

void CRowListView::ShowItem(QTreeWidgetItem& item, const DocumentRowModel::Row& row) {
  // An unchanged stamp means the texts, tick and icon are already current.
  if (item.data(0, kRowStampRole).toULongLong() == row.stamp) return;
  item.setData(0, kRowStampRole, QVariant::fromValue<qulonglong>(row.stamp));
  // The item also carries the row's document index for CListViewEx.
  item.setData(0, kItemDataRole, row.document);
  SetStateImage(item, row.state);
  item.setIcon(0, icons_.Icon(row.image));
  const DocumentVersionEntry* version = rows_.GetList().GetAt(row.document)->GetVersion(row.version);
  // With no version at that index, only the stamp, tick and icon are set; the texts stay as they
  // were.
  if (version == nullptr) return;
  const auto cells = DocumentRowTexts::Cells(*version, row.versionRow, row.status, locale_, dateLocale_);
  for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
    item.setText(c, QString::fromStdString(cells[static_cast<std::size_t>(c)]));
    item.setTextAlignment(c, ColumnAlignment(c) | Qt::AlignVCenter);
  }
}

int CRowListView::RowAt(const QPoint& point) const {
  QTreeWidgetItem* item = itemAt(point);
  // -1 when the point is over no item.
  return item == nullptr ? -1 : indexOfTopLevelItem(item);
}

// ----- hints and size -----

void CRowListView::OnUpdate(int code) {
  // Any other hint code is ignored.
  if (code == ClientHints::kSaveTicks) {
    rows_.SaveTicks();
  } else if (code == ClientHints::kDocumentList) {
    RefillDocumentList();
  }
}

// Handles resize in event() because resizeEvent only sees the viewport's size, not the pane's.
bool CRowListView::event(QEvent* event) {
  // The pane's own size (resizeEvent sees the viewport's).
  if (event->type() != QEvent::Resize) return CListViewEx::event(event);
  const QSize size = static_cast<QResizeEvent*>(event)->size();
  // A zero-width or zero-height size is swallowed and never stored as the pane's size.
  if (size.width() == 0 || size.height() == 0) return true;
  const bool handled = CListViewEx::event(event);
  // The size is stored for the user only after the base class has handled the resize.
  PaneSizeStore::Store(document_.GetApp(), size, &UserProfile::SetRowListWidth, &UserProfile::SetRowListHeight);
  return handled;
}

// ----- mouse -----

void CRowListView::OnStateImageClicked(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) {
  const int row = indexOfTopLevelItem(item);
  const PublicationFlags flags = Flags();
  // Shift is passed to the model with the tick. If the model refuses the tick, nothing is redrawn.
  if (!rows_.ToggleRowTick(row, (modifiers & Qt::ShiftModifier) != 0, flags)) return;
  // RefreshDocumentRows is run for that row before the items are redrawn.
  rows_.RefreshDocumentRows(row, flags);
  ShowRows();
}

void CRowListView::keyPressEvent(QKeyEvent* event) {
  const int row = currentItem() == nullptr ? -1 : indexOfTopLevelItem(currentItem());
  // Enter opens a row, + expands it and - collapses it. All three need a current row and no
  // running publication; otherwise they fall through to the base class.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plus = event->key() == Qt::Key_Plus;
  if (row >= 0 && (enter || plus || event->key() == Qt::Key_Minus) && !Flags().running) {
    if (enter) {
      OpenRow(row);
    } else if (plus != rows_.IsDocumentExpanded(row)) {
      rows_.ToggleExpansion(row, Flags());
      ShowRows();
    }
    event->accept();
    return;
  }
  // Only a plain Space ticks; Space with a modifier and any other key go to the base class.
  if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) {
    CListViewEx::keyPressEvent(event);
    return;
  }
  TickFromKeyboard();
  event->accept();
}

void CRowListView::TickFromKeyboard() {
  // Acts on the selection when the focused row is in it, otherwise on the focused row alone. With
  // no focus, the first selected item stands in for it.
  QTreeWidgetItem* focused = currentItem();
  QList<QTreeWidgetItem*> rows = selectedItems();
  if (focused == nullptr && rows.isEmpty()) return;
  if (focused == nullptr) focused = rows.front();
  if (!rows.contains(focused)) rows = {focused};
  // Every row takes the state the focused row changes to.
  const bool tick = !rows_.IsTicked(indexOfTopLevelItem(focused));
  const PublicationFlags flags = Flags();
  for (QTreeWidgetItem* item : rows) {
    const int row = indexOfTopLevelItem(item);
    if (rows_.IsTicked(row) == tick) continue;
    // The first refused toggle stops the loop; rows already changed keep their new state.
    if (!rows_.ToggleRowTick(row, false, flags)) break;
    rows_.RefreshDocumentRows(row, flags);
  }
  ShowRows();
}

void CRowListView::OnColumnClick(int column) {
  rows_.GetSortOrder().OnColumnClick(column);
  // keepList true re-sorts the rows without rebuilding them.
  FillDocumentRows(true);
}

void CRowListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  const PublicationFlags flags = Flags();
  // A left double-click opens the row. While a publication is being prepared it expands or
  // collapses the row instead, and the event still reaches the base class.
  if (row >= 0 && !flags.running && event->button() == Qt::LeftButton) {
    if (!flags.preparing) {
      OpenRow(row);
      return;
    }
    rows_.ToggleExpansion(row, flags);
    ShowRows();
  }
  CListViewEx::mouseDoubleClickEvent(event);
}

void CRowListView::OpenRow(int row) {
  const ProjectNode* project = FindCurrentProject();
  const DocumentRowModel::Row& shown = rows_.GetRow(row);
  const VersionedDocument* versions = rows_.GetList().GetAt(shown.document);
  if (project == nullptr || versions == nullptr) return;
  // The open libraries are held while the opener runs.
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  opener_.Open(*project, *versions, shown.version, shown.versionRow);
}

// Uses the current item rather than the context row. indexOfTopLevelItem gives -1 for no item, and
// nothing is shown then.
void CRowListView::ShowHistory() {
  const ProjectNode* project = FindCurrentProject();
  const int row = indexOfTopLevelItem(currentItem());
  const VersionedDocument* versions = row < 0 ? nullptr : rows_.GetList().GetAt(rows_.GetRow(row).document);
  if (project != nullptr && versions != nullptr) opener_.ShowHistory(*project, *versions);
}

void CRowListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Arms a drag from this point; mouseMoveEvent starts it once the pointer has moved far enough.
    pressPoint_ = event->position().toPoint();
    dragArmed_ = true;
  }
  CListViewEx::mousePressEvent(event);
}

void CRowListView::ShowRowInformation(int row) {
  const std::string text = rows_.BuildRowInformation(row, false, Flags());
  // The title depends on whether the user is the publisher.
  const std::string title = CAboutDlg::ProgramTitle(document_.IsPublisher()).toStdString();
  platform::Notify({text, title, platform::NotifyIcon::None, platform::NotifyButtons::Ok});
}

void CRowListView::mouseMoveEvent(QMouseEvent* event) {
  const bool leftDown = (event->buttons() & Qt::LeftButton) != 0;
  // A publisher preparing a publication cannot drag documents.
  const bool preparing = document_.IsPublisher() && document_.IsPreparingPublication();
  if (leftDown && dragArmed_ && !preparing &&
      (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
    StartDrag();
    return;
  }
  CListViewEx::mouseMoveEvent(event);
}

void CRowListView::StartDrag() {
  dragArmed_ = false;   // one attempt per press, refused or not
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  const std::string path = DragFilePath();
  // A file left by an earlier drag is deleted first, and the new one is deleted again after the
  // drag.
  platform::fs::DeleteFile(path);
  if (FindCurrentProject() == nullptr) {
    Refuse(kNoCheckInProject);
    return;
  }
  const ProjectDocumentList dragged = rules::CollectDrag(rows_);
  // When nothing is collected or the file cannot be written, the drag ends without a message.
  if (dragged.GetCount() == 0 || !dragged.WriteFile(path)) return;
  QDrag drag(this);
  drag.setMimeData(DragMime::Make({DragMime::What::kDocuments, document_.GetLibraryFolder(), path}));
  DragCursor::Apply(drag);
  // Only a copy is offered or accepted, so the rows are never moved by the drop.
  ModalRunner::ExecDrag(drag, Qt::CopyAction, Qt::CopyAction);
  platform::fs::DeleteFile(path);
}

// ----- commands -----

CommandStatus CRowListView::Shared(TreeCommandRules::Command command) const {
  // Publishing belongs to the document as a whole: the tree's rule answers.
  const TreeCommandRules::State state = TreeCommandRules(document_).Query(command);
  // The tree's state is copied into the view's CommandStatus unchanged.
  return {state.handled, state.enabled, state.checked};
}

CommandStatus CRowListView::QueryCommand(int command) {
  // Rights only disable a command. A checked command skips the rights check.
  CommandStatus status = QueryIgnoringRights(command);
  // A publication under way can always be given up.
  if (status.enabled && !status.checked && !RightsNote(command).empty()) status.enabled = false;
  return status;
}

// An empty note means the rights allow the command. A command without a request message has no
// note.
std::string CRowListView::RightsNote(int command) {
  if (command == CommandIds::kPublish) {
    // Publishing asks the tree's rules, as its status does in Shared.
    return TreeCommandRules(document_).RightsRefusal(TreeCommandRules::Command::kPublish).value_or("");
  }
  const std::optional<MessageId> request = RequestOf(command);
  return request ? CommandRights(document_).Refusal(*request).value_or("") : std::string();
}

// Maps a command to the request it sends, for the rights check. Commands that send none give
// nullopt.
std::optional<MessageId> CRowListView::RequestOf(int command) {
  switch (command) {
    case CommandIds::kAddToLibrary: return MSGID_ADD_DOCUMENTS;
    case CommandIds::kCheckOut: return MSGID_CHECK_OUT;
    case CommandIds::kCheckIn: return MSGID_CHECK_IN;
    case CommandIds::kUndoCheckOut: return MSGID_UNDO_CHECK_OUT;
    case CommandIds::kHistory: return MSGID_LIST_VERSIONS;
    case CommandIds::kRetrieve: return MSGID_RETRIEVE;
    case CommandIds::kDelete: return MSGID_DELETE_DOCUMENTS;
    case CommandIds::kRename: return MSGID_RENAME_DOCUMENT;
    default: return std::nullopt;
  }
}

// An empty status means the view does not handle the command. Delete and Rename are offered only
// to the publisher; choosing the local folder is always enabled.
CommandStatus CRowListView::QueryIgnoringRights(int command) {
  const DocumentCommandRules::Situation situation = CurrentSituation();
  switch (command) {
    case CommandIds::kChooseLocalFolder: return {true, true, false};
    case CommandIds::kAddToLibrary: return {true, rules::CanAdd(situation), false};
    case CommandIds::kCheckOut: return {true, rules::CanCheckOut(rows_, situation), false};
    case CommandIds::kCheckIn: return {true, rules::CanCheckIn(rows_, situation), false};
    case CommandIds::kUndoCheckOut:
      if (!situation.undoCheckOutServed) return {};   // an earlier server: the command is not offered
      return {true, rules::CanUndoCheckOut(rows_, situation), false};
    case CommandIds::kRetrieve: return {true, rules::CanRetrieve(rows_, situation), false};
    case CommandIds::kPublish: return Shared(TreeCommandRules::Command::kPublish);
    case CommandIds::kConfirmPublication: return Shared(TreeCommandRules::Command::kConfirm);
    // Tooltips are shown with their on state but disabled in this view.
    case CommandIds::kToolTips: return {true, false, document_.AreTipsOn()};
    case CommandIds::kHistory:
      // History needs a current row, a chosen project and no running publication.
      return {true, currentItem() != nullptr && !situation.flags.running && FindCurrentProject() != nullptr, false};
    case CommandIds::kDelete:
      if (!situation.publisher) return {};
      return {true, rules::CanDelete(rows_, situation), false};
    case CommandIds::kRename:
      if (!situation.publisher) return {};
      return {true, rules::CanRename(rows_, situation), false};
    case CommandIds::kDocumentDetails: {
      // Details need a context row that PrepareContextMenu kept in range.
      const bool onRow = contextRow_ >= 0 && contextRow_ < rows_.GetRowCount();
      return {true, onRow, false};
    }
    default: return {};
  }
}

std::string CRowListView::ItemText(int command) {
  const std::optional<OperationTargets::Operation> operation = OperationOf(command);
  // Commands without an operation keep their own text, shown as an empty string here.
  if (!operation) return std::string();
  // The menu text carries how many documents the operation would act on.
  return OperationTargets::MenuText(*operation, OperationTargets::DocumentCount(*operation, rows_, CurrentSituation()));
}

void CRowListView::RunCommand(int command) {
  // A command whose state went stale since it was shown does nothing; this also
  // keeps every command but publishing and confirming inert during a publication.
  if (!QueryCommand(command).enabled) return;
  // The open libraries are held for the whole command, dialogs included.
  OpenLibraries::Hold hold(document_.GetApp().GetOpenLibraries(), document_);
  switch (command) {
    case CommandIds::kChooseLocalFolder: document_.ChooseLocalFolder(); break;
    case CommandIds::kAddToLibrary: document_.AddSelectedLocalFiles(); break;
    case CommandIds::kCheckOut: CheckOut(); break;
    case CommandIds::kCheckIn: CheckIn(); break;
    case CommandIds::kUndoCheckOut: UndoCheckOut(); break;
    case CommandIds::kRetrieve: Retrieve(); break;
    case CommandIds::kPublish: Publish(); break;
    case CommandIds::kConfirmPublication: ConfirmPublication(); break;
    case CommandIds::kDelete: Delete(); break;
    case CommandIds::kRename: Rename(); break;
    case CommandIds::kHistory: ShowHistory(); break;
    case CommandIds::kDocumentDetails: ShowRowInformation(contextRow_); break;
    default: break;
  }
}

bool CRowListView::Ask(const char* question) {
  // Only a Yes answer returns true.
  return platform::Notify({question, "", platform::NotifyIcon::Question, platform::NotifyButtons::YesNo}) ==
         platform::NotifyAnswer::Yes;
}

void CRowListView::Refuse(const char* text) {
  platform::Notify({text, "", platform::NotifyIcon::Error, platform::NotifyButtons::Ok});
}

// Restores the ticks saved when the command began, unless the command called Done or the window is
// closing. Items are redrawn only when the restore changed something.
CRowListView::TicksUntilDone::~TicksUntilDone() {
  if (done_ || view_.IsClosePending()) return;
  if (ticks_.Restore(view_.rows_, view_.Flags())) view_.ShowRows();
}

void CRowListView::CheckOut() {
  TicksUntilDone ticks(*this);
  // Collecting may change the ticks, so the rows are redrawn before the empty check.
  const ProjectDocumentList documents = rules::CollectCheckOut(rows_, CurrentSituation());
  ShowRows();
  if (documents.GetCount() == 0) return;
  // A document ticked as the list shows it is checked out as the library's latest.
  const CheckOutVersions versions(documents, rows_.GetList());
  CCheckoutOptionsDlg options(this);
  // The dialog opens on option 0, and the chosen option sets both reference flags below.
  options.SetOption(0);
  options.SetDocuments(documents.GetNames(), versions.GetOlderChoices());
  if (ModalRunner::Exec(options) != QDialog::Accepted || IsClosePending()) return;
  const auto [referencing, referenced] = rules::CheckOutReferenceFlags(options.GetOption());
  // Ticks are kept as consumed only when the request is sent; otherwise TicksUntilDone restores
  // them.
  if (document_.SendCheckOutDocuments(documents, referencing, referenced, kReplaceIfChanged, versions)) ticks.Done();
}

void CRowListView::CheckIn() {
  TicksUntilDone ticks(*this);
  CCommentsDlg commentsDialog(this);
  commentsDialog.SetDocuments("Check in", rows_.GetList().GetProjectName(),
                              rules::CheckInDocumentNames(rows_, document_.GetUserText()));
  if (ModalRunner::Exec(commentsDialog) != QDialog::Accepted || IsClosePending()) return;
  std::string comments = commentsDialog.GetComments();
  // Comments that are empty after trimming are refused before any documents are collected.
  if (TrimString(comments).empty()) {
    Refuse(kNoComments);
    return;
  }
  const ProjectNode* project = FindCurrentProject();
  if (project == nullptr) {
    Refuse(kNoCheckInProject);
    return;
  }
  // Line breaks in the comments are encoded before they go into the request.
  EncodeFieldLineBreaks(comments);
  const rules::CheckIn checkIn =
      rules::CollectCheckIn(rows_, Flags(), document_.GetUserText(), project->GetLocalFolder(), comments);
  ShowRows();
  const bool missing = !checkIn.missingFiles.empty();
  // Files that could not be found are listed first. With none of the documents left, the check-in
  // stops after the list.
  if (missing) {
    CInformationDlg information(this);
    information.SetText(rules::kMissingFilesText + checkIn.missingFiles);
    ModalRunner::Exec(information);
    if (IsClosePending()) return;
  }
  if (checkIn.documents.GetCount() == 0) return;
  // When some files were missing, the user must confirm the check-in of the rest.
  if (missing && (!Ask(kProceedWithCheckIn) || IsClosePending())) return;
  if (!document_.SendCheckInDocuments(checkIn.documents, kCheckInReadOnly)) {
    Refuse(kCheckInNotSent);
    return;
  }
  ticks.Done();
}

void CRowListView::UndoCheckOut() {
  TicksUntilDone ticks(*this);
  const ProjectDocumentList documents = rules::CollectUndoCheckOut(rows_, CurrentSituation());
  ShowRows();
  const int count = documents.GetCount();
  if (count == 0) return;
  // One document is named in quotes, e.g. "Plan"; three give "3 documents".
  const std::string what = count == 1 ? "\"" + documents.GetAt(0)->GetName() + "\"" : std::to_string(count) + " documents";
  const std::string question = "Undo your check-out of " + what +
                               "?\n\nNo version is made: what you changed is not sent to the library, and others "
                               "may check the documents out again.";
  if (!Ask(question.c_str()) || IsClosePending()) return;
  // A No here still undoes the check-out, just with replace false.
  const bool replace = Ask(kReplaceUndoneCopies);
  if (IsClosePending()) return;
  if (document_.SendUndoCheckOut(documents, replace)) ticks.Done();
}

void CRowListView::Retrieve() {
  TicksUntilDone ticks(*this);
  const ProjectDocumentList documents = rules::CollectRetrieve(rows_, Flags());
  ShowRows();
  if (documents.GetCount() == 0) return;
  // nullopt means the user cancelled. An empty string is passed on as the folder when no choice
  // was asked for or the user answered No.
  const std::optional<std::string> folder = ChooseRetrievalFolder();
  if (!folder || IsClosePending()) return;
  const bool writable = Ask(kWritableOnRetrieval);
  if (IsClosePending()) return;
  document_.SetWritableOnRetrieval(writable);
  if (document_.SendGetDocuments(documents, kReplaceIfChanged, *folder)) ticks.Done();
}

std::optional<std::string> CRowListView::ChooseRetrievalFolder() {
  const ProjectNode* project = FindCurrentProject();
  // With no project, or a local folder the client does not own, the user is not asked.
  if (project == nullptr || !document_.IsClientOwnFolder(project->GetLocalFolder())) return std::string();
  std::string question = kRetrieveWhere;
  for (const std::string& value : {project->GetName(), project->GetLocalFolder()}) {
    // The first %s takes the project name and the second its local folder.
    question.replace(question.find("%s"), 2, value);
  }
  const platform::NotifyAnswer answer =
      platform::Notify({question, "", platform::NotifyIcon::Question, platform::NotifyButtons::YesNoCancel});
  // No keeps the empty folder; Cancel, a closed box or a closing window give nullopt.
  if (answer == platform::NotifyAnswer::No) return std::string();
  if (answer != platform::NotifyAnswer::Yes || IsClosePending()) return std::nullopt;
  CChooseDirectoryDlg chooser(this);
  chooser.SetInitialPath(document_.GetApp().GetWorkingDirectory(), false);
  // An empty chosen path counts as a cancel.
  if (ModalRunner::Exec(chooser) != QDialog::Accepted || chooser.GetPath().empty()) return std::nullopt;
  return chooser.GetPath();
}

void CRowListView::Delete() {
  // Checked before TicksUntilDone, so no ticks are saved or restored when refused.
  if (FindCurrentProject() == nullptr) {
    Refuse(kNoDeleteProject);
    return;
  }
  TicksUntilDone ticks(*this);
  const ProjectDocumentList documents = rules::CollectDelete(rows_, Flags());
  ShowRows();
  if (documents.GetCount() == 0) return;
  // The send happens only after a Yes and only while the window is not closing; Done follows a
  // successful send.
  if (Ask(RefusalTexts::DeleteDocuments(documents).c_str()) && !IsClosePending() &&
      document_.SendDeleteDocuments(documents)) {
    ticks.Done();
  }
}

void CRowListView::Rename() {
  const ProjectNode* project = FindCurrentProject();
  if (project == nullptr) {
    Refuse(kNoDeleteProject);
    return;
  }
  // The name is copied once and used for every send in the loop.
  const std::string projectIndexName = project->GetIndexName();
  // Each target gets its own dialog. A cancel or an unchanged name sends nothing, and a refusal is
  // only looked for after an accept.
  for (const rules::RenameTarget& target : rules::CollectRename(rows_)) {
    CRenameDlg rename(this);
    rename.SetName(target.version.GetName());
    const bool accepted = ModalRunner::Exec(rename) == QDialog::Accepted;
    if (IsClosePending()) return;
    const std::optional<std::string> refusal =
        accepted ? RefusalTexts::RenameDocument(rows_.GetList(), target.version.GetIndexName(), rename.GetName())
                 : std::nullopt;
    if (refusal) {
      Refuse(refusal->c_str());
    } else if (accepted && rename.GetName() != target.version.GetName()) {
      document_.SendRenameDocument(projectIndexName, target.version.GetIndexName(), target.version.GetName(),
                                   rename.GetName());
    }
    // The rows may have been refilled meanwhile: untick only the row still showing it.
    const int version = rows_.GetRowVersionIndex(target.row);
    if (rows_.IsTicked(target.row) && version >= 0 &&
        rows_.GetList().GetAt(rows_.GetRow(target.row).document)->GetVersion(version)->GetIndexName() ==
            target.version.GetIndexName()) {
      // Unticks the row only if it still shows the renamed version, matched by index name.
      rows_.ToggleRowTick(target.row, false, Flags());
    }
    ShowRows();
  }
}

void CRowListView::Publish() {
  // Acts as a toggle: while a publication is being prepared, the command abandons it.
  if (document_.IsPreparingPublication()) {
    document_.AbandonPublication();
    return;
  }
  // Preparing is set before the dialog opens, and any result but Accepted abandons it. A closing
  // window leaves the state as it is.
  document_.SetPreparingPublication(true);
  CNewEditionDlg dialog(document_, this);
  const int result = ModalRunner::Exec(dialog);
  if (IsClosePending()) return;
  if (result != QDialog::Accepted) document_.AbandonPublication();
}

void CRowListView::ConfirmPublication() {
  // The list is written to its cache file only when the selection changed and a cache path is
  // known; the edition batch is queued either way.
  if (rows_.IsSelectionChanged() && !rows_.GetCachePath().empty()) rows_.GetList().WriteFile(rows_.GetCachePath());
  document_.QueueEditionBatch();
}
