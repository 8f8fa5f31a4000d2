/*
 * Lists the current user's library connections in a single-selection list with four columns, and
 * keeps the index of the chosen one for GetSelectedIndex. Fill runs under the app's profile lock
 * and stores each row's connection index in its item data. OnSelectionChanged reads that stored
 * index back rather than the row's position. The first row is chosen from the start, a double
 * click accepts, and with no rows the index stays -1.
 */
#include "client/ui/COpenLibraryDlg.h"

#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "client/document/CBrannockApp.h"
#include "client/ui/CListViewEx.h"

namespace {

// Sets the minimum list height, eight rows.
constexpr int kVisibleRows = 8;

}  // namespace

COpenLibraryDlg::COpenLibraryDlg(CBrannockApp& app, QWidget* parent)
    : ClientDialog("COpenLibraryDlg", kDialogId, "Open Library", parent), list_(new CListViewEx(this)) {
  SetControlHelp(list_, 1001,
                 "The libraries whose certificates you imported, with the user each logs on as and its server; "
                 "choose the one to open.");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The four column headings match the order of the texts each row gets in Fill.
  for (const char* heading : {"Library Name", "User", "Server", "Connection"}) {
    list_->AddColumn(heading, Qt::AlignLeft, 0);
  }
  // The rows are filled before the columns are fitted, so the widths follow the actual texts.
  Fill(app);
  // The dialog opens as wide as the columns need (the list's size hint).
  list_->FitColumnsToContents();
  list_->setMinimumHeight(list_->HeightToShowRows(kVisibleRows));
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &COpenLibraryDlg::OnSelectionChanged);
  // A double click accepts with the row that the click just selected.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &COpenLibraryDlg::accept);

  QDialogButtonBox* buttons = MakeButtonBox();
  AddButton(*buttons, 1083, "Open", QDialogButtonBox::AcceptRole)->setDefault(true);
  AddButton(*buttons, 1084, "Cancel", QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
}

// Any kind outside 0..5, negative ones included, shows as the first text, "Unknown".
QString COpenLibraryDlg::KindText(int kind) {
  static const std::array<const char*, 6> kTexts = {"Unknown", "TCP/IP", "Email", "FTP", "RAS", "Dialin"};
  if (kind < 0 || static_cast<std::size_t>(kind) >= kTexts.size()) return kTexts[0];
  return kTexts[static_cast<std::size_t>(kind)];
}

QString COpenLibraryDlg::ServerText(const LibraryConnection& connection, const LibraryEntry* entry) {
  // The plain server text is used unless all three hold: the connection is TCP/IP, a library entry
  // of the same name exists, and that entry is TLS-pinned.
  if (!connection.IsTcpIp() || entry == nullptr || !entry->IsTlsPinned()) {
    return QString::fromStdString(connection.GetServerText());
  }
  // For a pinned entry with port 7001, the text becomes the host, then ":7001 (TLS)".
  return QString::fromStdString(connection.GetHost() + ":" + std::to_string(entry->GetTlsPort()) + " (TLS)");
}

void COpenLibraryDlg::Fill(CBrannockApp& app) {
  // The lock keeps the user and the entries unchanged while the rows are built from them.
  platform::CriticalSection::Lock lock(app.GetProfileLock());
  const UserProfile* user = app.GetCurrentUser();
  const int count = user == nullptr ? 0 : user->GetConnectionCount();
  const std::vector<LibraryEntry>& entries = app.GetLibraryEntries();
  for (int i = 0; i < count; ++i) {
    const LibraryConnection* connection = user->GetConnection(i);
    // The entry is matched by library name, and the first entry with an equal name is used; with
    // none, ServerText gets null and shows the plain server text.
    const auto entry = std::find_if(entries.begin(), entries.end(), [connection](const LibraryEntry& known) {
      return known.GetName() == connection->GetName();
    });
    auto* row = new QTreeWidgetItem(
        list_, {QString::fromStdString(connection->GetName()), QString::fromStdString(connection->GetUserText()),
                ServerText(*connection, entry == entries.end() ? nullptr : &*entry), KindText(connection->GetKind())});
    // Each row keeps its connection index so the selection can be mapped back to it.
    row->setData(0, CListViewEx::kItemDataRole, i);
  }
  if (count > 0) {
    QTreeWidgetItem* first = list_->topLevelItem(0);
    list_->setCurrentItem(first);
    list_->scrollToItem(first);
    // The index is set here directly, so it holds even if making the first row current emits no
    // selection change.
    selectedIndex_ = 0;
  }
}

void COpenLibraryDlg::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  // Clearing the selection keeps the last index.
  if (selected.isEmpty()) return;
  selectedIndex_ = selected.front()->data(0, CListViewEx::kItemDataRole).toInt();
  list_->scrollToItem(selected.front());
}
