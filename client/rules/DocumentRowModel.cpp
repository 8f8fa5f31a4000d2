/*
 * Keeps the document list's rows in step with a VersionedDocumentList. Fill reads or keeps the
 * list, sorts it and builds one collapsed row per shown document. SetFilter rebuilds around the
 * rows that already exist, and Expand and Collapse insert or erase a document's version rows
 * directly after its document row. A document's rows stay contiguous, which
 * FindFirstRowOfDocument, IsDocumentExpanded and Collapse all rely on. A tick click writes the
 * chosen version back into the list as the document's selected index, and RefreshDocumentRows then
 * redraws the document's rows from that selection. Row ids and stamps come from the one counter
 * lastStamp_, so each new value is larger than any before.
 */
#include "client/rules/DocumentRowModel.h"

#include <map>

#include "client/rules/DocumentRowTexts.h"

// Defaults to the first version, or -1 when there are none; a later version is shown only when its
// number beats every earlier one above 0. The first checked-out version stops the scan before its
// own number is compared, so for numbers 1, 2 (checked out), 5 the result is version 0 and status
// 1.
DocumentRowModel::ShownVersion DocumentRowModel::ScanForFill(const VersionedDocument& document) {
  ShownVersion shown;
  shown.version = document.GetVersionCount() > 0 ? 0 : -1;
  std::int32_t bestNumber = 0;
  for (int i = 0; i < document.GetVersionCount(); ++i) {
    const DocumentVersionEntry& version = *document.GetVersion(i);
    if (version.IsCheckedOut()) {
      shown.statusVersion = i;
      break;
    }
    if (version.GetVersion() > bestNumber) {
      bestNumber = version.GetVersion();
      shown.version = i;
    }
  }
  return shown;
}

// Unlike the fill scan, version starts at -1, so a document whose numbers are all 0 gets -1. Every
// version is compared, checked out or not, and a later checked-out one overwrites statusVersion:
// for 1, 2 (checked out), 5 this gives version 2 and status 1.
DocumentRowModel::ShownVersion DocumentRowModel::ScanForRefresh(const VersionedDocument& document) {
  ShownVersion shown;
  std::int32_t bestNumber = 0;
  for (int i = 0; i < document.GetVersionCount(); ++i) {
    const DocumentVersionEntry& version = *document.GetVersion(i);
    if (version.IsCheckedOut()) shown.statusVersion = i;
    if (version.GetVersion() > bestNumber) {
      bestNumber = version.GetVersion();
      shown.version = i;
    }
  }
  return shown;
}

int DocumentRowModel::RowImage(const DocumentVersionEntry& version, bool versionRow) {
  // Per combination of internal project name and references: document row, the
  // same checked out, version row.
  static constexpr int kImages[2][2][3] = {{{5, 6, 12}, {23, 24, 25}}, {{17, 18, 19}, {20, 21, 22}}};
  const int(&images)[3] = kImages[version.HasInternalProjectName() ? 1 : 0][version.HasReferences() ? 1 : 0];
  // A version row takes the third image whatever its check-out; only a document row chooses
  // between the first two by IsCheckedOut.
  if (versionRow) return images[2];
  return version.IsCheckedOut() ? images[1] : images[0];
}

// Greyed states appear only while preparing without check boxes, the same case in which
// ToggleRowTick refuses clicks.
int DocumentRowModel::TickedState(const PublicationFlags& flags) {
  return flags.preparing && !flags.checkBoxes ? kGreyedTicked : kTicked;
}

int DocumentRowModel::UntickedState(const PublicationFlags& flags) {
  return flags.preparing && !flags.checkBoxes ? kGreyedUnticked : kUnticked;
}

void DocumentRowModel::ShowVersion(Row& row, int version, const std::string& status) {
  const DocumentVersionEntry* entry = list_.GetAt(row.document)->GetVersion(version);
  // When the document has no entry at `version`, the row keeps its version, status, image and
  // stamp; otherwise the row is re-stamped even if nothing differs.
  if (entry == nullptr) return;
  row.version = version;
  row.status = status;
  row.image = RowImage(*entry, row.versionRow);
  Touch(row);
}

DocumentRowModel::Row DocumentRowModel::NewRow(int document, bool versionRow) {
  Row row;
  // Ids share lastStamp_ with stamps, so a new row's id differs from every id and stamp given out
  // before; its stamp stays 0 until ShowVersion touches it.
  row.id = ++lastStamp_;
  row.document = document;
  row.versionRow = versionRow;
  return row;
}

void DocumentRowModel::SetState(int row, int state) {
  Row& target = rows_[Index(row)];
  // An unchanged state keeps the stamp, so repeated calls, as in TickEveryLatestVersion's
  // restarts, do not mark rows as changed. `row` must be in range, since Index does no check.
  if (target.state == state) return;
  target.state = state;
  Touch(target);
}

void DocumentRowModel::Fill(const std::string& cachePath, bool keepList, const PublicationFlags& flags) {
  // A running publication leaves rows and list untouched; every later return comes after the rows
  // are cleared, so an empty path or a failed read shows nothing.
  if (flags.running) return;
  rows_.clear();
  showsList_ = false;
  if (cachePath.empty()) return;
  if (!keepList && !list_.ReadFile(cachePath)) return;
  // Only a fill that gets this far enables tick clicks and records the path SaveTicks later writes
  // to.
  filledOnce_ = true;
  showsList_ = true;
  cachePath_ = cachePath;
  if (!keepList) selectionChanged_ = false;
  // Sorting reorders list_ itself, so every Row::document index from here on refers to the sorted
  // position.
  sortOrder_.Sort(list_);
  rows_.reserve(static_cast<std::size_t>(list_.GetCount()));
  for (int d = 0; d < list_.GetCount(); ++d) {
    // IsShown applies the stored filter_, so a refill keeps the documents SetFilter hid.
    if (IsShown(d)) rows_.push_back(FillRow(d, flags));
  }
}

bool DocumentRowModel::IsShown(int document) const {
  const VersionedDocument& shown = *list_.GetAt(document);
  return shown.GetVersionCount() > 0 && filter_.Matches(shown, filterUser_);   // nothing to show, or filtered out
}

DocumentRowModel::Row DocumentRowModel::FillRow(int d, const PublicationFlags& flags) {
  const VersionedDocument& document = *list_.GetAt(d);
  ShownVersion shown = ScanForFill(document);
  int state = UntickedState(flags);
  // While preparing, a document that already has a selected version shows that version ticked
  // instead of the scan's pick; outside preparing every filled row starts unticked.
  if (flags.preparing && document.GetSelectedIndex() >= 0) {
    shown.version = document.GetSelectedIndex();
    state = TickedState(flags);
  }
  Row row = NewRow(d, false);
  row.state = state;
  // The status still comes from the scan's first checked-out version even when the selection
  // overrides the shown version; with no checked-out version the cell is one blank.
  const DocumentVersionEntry* status = document.GetVersion(shown.statusVersion);
  ShowVersion(row, shown.version, status != nullptr ? DocumentRowTexts::DocumentStatus(*status) : " ");
  return row;
}

void DocumentRowModel::SetFilter(const DocumentFilter& filter, const std::string& userName,
                                 const PublicationFlags& flags) {
  // The filter is stored before the early return, so a filter set during a publication or before
  // any fill takes effect at the next Fill.
  filter_ = filter;
  filterUser_ = userName;
  if (flags.running || !showsList_) return;
  // The rows of documents still shown stay as they are (ticks, expansion, ids); the
  // others go, and a document hidden outside a publication is no longer selected.
  std::map<int, std::vector<Row>> byDocument;
  // Rows are moved into per-document buckets; rebuilding in list order keeps each document's rows
  // together and in their old order.
  for (Row& row : rows_) byDocument[row.document].push_back(std::move(row));
  rows_.clear();
  for (int d = 0; d < list_.GetCount(); ++d) {
    const auto held = byDocument.find(d);
    if (!IsShown(d)) {
      // Only a document that had rows loses its selection here; one that was already hidden keeps
      // it.
      if (held != byDocument.end() && !flags.preparing) list_.GetAt(d)->SetSelectedIndex(-1);
      continue;
    }
    if (held == byDocument.end()) {
      // A newly matched document gets the same fresh collapsed row a fill would give it.
      rows_.push_back(FillRow(d, flags));
    } else {
      rows_.insert(rows_.end(), held->second.begin(), held->second.end());
    }
  }
}

void DocumentRowModel::Expand(int row, const PublicationFlags& flags) {
  if (flags.running || row < 0 || row >= GetRowCount() || IsDocumentExpanded(row)) return;
  const int first = FindFirstRowOfDocument(row);
  // The document row's version is resolved by revision number. Outside preparing, a ticked
  // document row showing index 1 gives version row k = 1 a tick and the rest none; while
  // preparing, the version rows follow the selected index instead.
  const int shownVersion = GetRowVersionIndex(first);
  const int firstState = rows_[Index(first)].state;
  const bool ticked = firstState == kTicked || firstState == kGreyedTicked;
  const int d = rows_[Index(first)].document;
  const VersionedDocument& document = *list_.GetAt(d);
  std::vector<Row> versionRows;
  for (int k = 0; k < document.GetVersionCount(); ++k) {
    Row versionRow = NewRow(d, true);
    if (flags.preparing) {
      versionRow.state = k == document.GetSelectedIndex() ? TickedState(flags) : UntickedState(flags);
    } else {
      versionRow.state = k == shownVersion && ticked ? kTicked : kUnticked;
    }
    ShowVersion(versionRow, k, DocumentRowTexts::VersionStatus(*document.GetVersion(k)));
    versionRows.push_back(std::move(versionRow));
  }
  // Version rows go directly after the document row, in version order, keeping the document's rows
  // contiguous.
  rows_.insert(rows_.begin() + first + 1, versionRows.begin(), versionRows.end());
}

void DocumentRowModel::Collapse(int row, const PublicationFlags& flags) {
  if (flags.running || row < 0 || row >= GetRowCount()) return;
  const int first = FindFirstRowOfDocument(row);
  // Everything after the first row that belongs to the same document is a version row; a collapsed
  // document gives an empty range, so collapsing it does nothing.
  int end = first + 1;
  while (end < GetRowCount() && rows_[Index(end)].document == rows_[Index(first)].document) ++end;
  rows_.erase(rows_.begin() + first + 1, rows_.begin() + end);
}

void DocumentRowModel::ToggleExpansion(int row, const PublicationFlags& flags) {
  if (IsDocumentExpanded(row)) {
    Collapse(row, flags);
  } else {
    Expand(row, flags);
  }
}

void DocumentRowModel::RefreshDocumentRows(int row, const PublicationFlags& flags) {
  if (flags.running || row < 0 || row >= GetRowCount() || !IsDocumentExpanded(row)) return;
  const int first = FindFirstRowOfDocument(row);
  const VersionedDocument& document = *list_.GetAt(rows_[Index(first)].document);
  const int selected = document.GetSelectedIndex();
  ShownVersion shown;
  // Without a selection the refresh scan picks the shown version and status. With one, the
  // selected version is shown and statusVersion stays -1, so the status becomes that version's own
  // VersionStatus.
  if (selected == -1) {
    shown = ScanForRefresh(document);
    SetState(first, UntickedState(flags));
  } else {
    shown.version = selected;
    SetState(first, TickedState(flags));
  }
  const DocumentVersionEntry* shownEntry = document.GetVersion(shown.version);
  const DocumentVersionEntry* statusEntry = document.GetVersion(shown.statusVersion);
  // When the refresh scan finds no number above 0, shownEntry is null and the document row keeps
  // what it showed.
  if (shownEntry != nullptr) {
    ShowVersion(rows_[Index(first)], shown.version,
                statusEntry != nullptr ? DocumentRowTexts::DocumentStatus(*statusEntry)
                                       : DocumentRowTexts::VersionStatus(*shownEntry));
  }
  // Version rows are rewritten by position: row first + 1 + k is version k, as Expand inserted
  // them. Unlike Expand, the tick follows the selection even outside preparing.
  for (int k = 0; k < document.GetVersionCount() && first + 1 + k < GetRowCount(); ++k) {
    SetState(first + 1 + k, k == selected ? TickedState(flags) : UntickedState(flags));
    ShowVersion(rows_[Index(first + 1 + k)], k, DocumentRowTexts::VersionStatus(*document.GetVersion(k)));
  }
}

bool DocumentRowModel::TickForContextMenu(int row, const PublicationFlags& flags) {
  // Refused while preparing, since the ticks then choose versions, and on a ticked row, which
  // keeps every tick for the menu to act on.
  if (flags.preparing || flags.running || row < 0 || row >= GetRowCount() || IsTicked(row)) return false;
  for (int r = 0; r < GetRowCount(); ++r) {
    // A shift click on the first ticked row found clears every tick and selection at once; then
    // the pointed row is ticked alone.
    if (IsTicked(r)) {
      ToggleRowTick(r, true, flags);   // unticks every row
      break;
    }
  }
  return ToggleRowTick(row, false, flags);
}

bool DocumentRowModel::ToggleRowTick(int row, bool shift, const PublicationFlags& flags) {
  // A running publication, greyed boxes, a row out of range or a model never filled reject the
  // click.
  if (flags.running || (flags.preparing && !flags.checkBoxes) || row < 0 || row >= GetRowCount() || !filledOnce_) {
    return false;
  }
  // Any accepted click while preparing marks the selection for SaveTicks.
  if (flags.preparing) selectionChanged_ = true;
  Row& clicked = rows_[Index(row)];
  if (clicked.state == kTicked) {
    // Shift on a ticked row unticks all rows and clears the selection of every shown document; a
    // plain click clears only this document's.
    if (shift) {
      for (int r = 0; r < GetRowCount(); ++r) {
        SetState(r, kUnticked);
        list_.GetAt(rows_[Index(r)].document)->SetSelectedIndex(-1);
      }
    } else {
      SetState(row, kUnticked);
      list_.GetAt(clicked.document)->SetSelectedIndex(-1);
    }
    // Redraws the document's expanded rows from the now empty selection; on a collapsed document
    // it does nothing.
    RefreshDocumentRows(row, flags);
    return true;
  }
  SetState(row, kTicked);
  // The selection is the version this row resolves to. Ticking one version row of an expanded
  // document therefore replaces any other selected version, and the refresh unticks that other
  // row, leaving one selected version per document.
  list_.GetAt(clicked.document)->SetSelectedIndex(GetRowVersionIndex(row));
  if (shift) {
    TickEveryLatestVersion(flags);
  } else {
    RefreshDocumentRows(row, flags);
  }
  return true;
}

void DocumentRowModel::TickEveryLatestVersion(const PublicationFlags& flags) {
  for (int r = 0; r < GetRowCount();) {
    if (IsDocumentExpanded(r)) {
      Collapse(r, flags);
      // Collapse removes rows and shifts every index after them, so the scan restarts at 0; rows
      // already ticked cost nothing again, because SetState skips unchanged states.
      r = 0;
      continue;
    }
    SetState(r, kTicked);
    list_.GetAt(rows_[Index(r)].document)->SelectLatestVersion();
    ++r;
  }
}

int DocumentRowModel::GetRowVersionIndex(int row) const {
  if (row < 0 || row >= GetRowCount()) return -1;
  const VersionedDocument* document = list_.GetAt(rows_[Index(row)].document);
  if (document == nullptr) return -1;
  const DocumentVersionEntry* shown = document->GetVersion(rows_[Index(row)].version);
  if (shown == nullptr) return -1;
  // The row's version index is mapped to a revision number and back, so the first index with that
  // number wins: with numbers 3, 3 a row showing index 1 resolves to 0.
  for (int k = 0; k < document->GetVersionCount(); ++k) {
    if (document->GetVersion(k)->GetVersion() == shown->GetVersion()) return k;
  }
  return -1;
}

// Walks back while the previous row belongs to the same document, relying on a document's rows
// being contiguous.
int DocumentRowModel::FindFirstRowOfDocument(int row) const {
  if (row < 0 || row >= GetRowCount()) return -1;
  while (row > 0 && rows_[Index(row - 1)].document == rows_[Index(row)].document) --row;
  return row;
}

bool DocumentRowModel::IsDocumentExpanded(int row) const {
  if (row < 0 || row >= GetRowCount()) return false;
  const int document = rows_[Index(row)].document;
  // A collapsed document has a single row, and a shown document has at least one version, so an
  // expanded one always has a neighbour with the same document.
  return (row > 0 && rows_[Index(row - 1)].document == document) ||
         (row + 1 < GetRowCount() && rows_[Index(row + 1)].document == document);
}

const std::string& DocumentRowModel::BuildRowInformation(int row, bool keepLast, const PublicationFlags& flags) {
  // A miss, or a version that cannot be resolved, returns whatever information_ holds: the last
  // text with keepLast, "" without. rowUnderCursor_ is updated either way.
  if (!keepLast) information_.clear();
  rowUnderCursor_ = row >= 0 && row < GetRowCount() ? row : -1;
  if (rowUnderCursor_ < 0) return information_;
  const int version = GetRowVersionIndex(row);
  if (version < 0) return information_;
  // A path given by SetProjectPath wins over the list's own name; the user's locales are fetched
  // at each call.
  information_ = DocumentRowTexts::Information(*list_.GetAt(rows_[Index(row)].document), version, flags.preparing,
                                               projectPath_.empty() ? list_.GetProjectName() : projectPath_,
                                               platform::UserNumberLocale(),
                                               platform::UserDateLocale());
  return information_;
}

bool DocumentRowModel::SaveTicks() {
  // Without changed ticks nothing is written and the path is kept. Otherwise the flag and path are
  // cleared even when the path is empty or the write fails, so a second call returns false.
  if (!selectionChanged_) return false;
  const bool written = !cachePath_.empty() && list_.WriteFile(cachePath_);
  selectionChanged_ = false;
  cachePath_.clear();
  return written;
}
