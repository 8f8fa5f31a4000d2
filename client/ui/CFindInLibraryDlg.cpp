/*
 * Searches every project of the library for documents matching a name fragment and a holder,
 * listing results while the search runs. StartFind builds a DocumentFilter, clears the list and
 * creates a LibraryFind. A zero-interval timer then calls OnTick repeatedly: each tick runs one
 * processing pass of the app, steps the find, updates the progress and appends new results, until
 * the find finishes or the document is closing. Each row stores its index into found_, which
 * accept uses to set chosen_. StartWithMyCheckOuts fills the holder field so that the search
 * starts when the dialog is shown.
 */
#include "client/ui/CFindInLibraryDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/ui/CListViewEx.h"
#include "common/StringHelpers.h"

namespace {

// The item-data role under which each row keeps its index into found_.
constexpr int kFoundRole = CListViewEx::kItemDataRole;
constexpr int kShownRows = 12;
constexpr std::pair<const char*, Qt::Alignment> kResultColumns[] = {
    {"Document Name", Qt::AlignLeft}, {"Project", Qt::AlignLeft}, {"Revision", Qt::AlignRight},
    {"Checked Out To", Qt::AlignLeft}};

}  // namespace

CFindInLibraryDlg::CFindInLibraryDlg(CBrannockDoc& document, QWidget* parent)
    : ClientDialog("CFindInLibraryDlg", kDialogId, Caption(" - Find in Library"), parent),
      document_(document),
      name_(new QLineEdit(this)),
      holder_(new QLineEdit(this)),
      progress_(new QProgressBar(this)),
      status_(new QLabel(this)),
      results_(new CListViewEx(this)) {
  SetControlHelp(name_, 1201, "Finds the documents whose name contains this text, in every project.");
  SetControlHelp(holder_, 1202, "Finds only the documents this user has checked out.");
  auto* fields = new QFormLayout;
  fields->addRow("Name &contains:", name_);
  fields->addRow("Checked out &by:", holder_);

  QDialogButtonBox* searchButtons = MakeButtonBox();
  findButton_ = searchButtons->addButton("&Find", QDialogButtonBox::ActionRole);
  SetControlHelp(findButton_, 1203, "Searches every project of the library with the fields above.");
  QPushButton* mine = searchButtons->addButton("&My Check-outs", QDialogButtonBox::ActionRole);
  SetControlHelp(mine, 1204, "Lists every document you have checked out in the library.");
  findButton_->setDefault(true);
  connect(findButton_, &QPushButton::clicked, this, &CFindInLibraryDlg::StartFind);
  // Fills the holder with the current user and clears the name field, so earlier name text cannot
  // narrow the list of your check-outs.
  connect(mine, &QPushButton::clicked, this, [this] {
    holder_->setText(QString::fromStdString(document_.GetUserText()));
    name_->clear();
    StartFind();
  });

  SetControlHelp(progress_, 1205, "How many of the library's projects have been searched.");
  SetControlHelp(results_, 1206, "The documents found; Enter or a double click goes to the one selected.");
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  // As wide as the headings at first; found rows widen the columns and the dialog.
  for (const auto& [heading, alignment] : kResultColumns) results_->AddColumn(heading, alignment, 0);
  results_->setMinimumHeight(results_->HeightToShowRows(kShownRows));
  // Enter or a double click on a row accepts, and accept goes to the current row.
  connect(results_, &QTreeWidget::itemActivated, this, [this] { accept(); });

  QDialogButtonBox* buttons = MakeButtonBox();
  goTo_ = AddButton(*buttons, 1207, "&Go To", QDialogButtonBox::AcceptRole);
  goTo_->setEnabled(false);
  AddButton(*buttons, 1208, "Close", QDialogButtonBox::RejectRole);
  // Go To is enabled only while a row is current.
  connect(results_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { goTo_->setEnabled(current != nullptr); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(searchButtons);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addWidget(results_, 1);
  layout->addWidget(buttons);
  name_->setFocus();

  // A zero interval fires whenever the event loop is idle, so the search advances between user
  // events and the dialog stays responsive.
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &CFindInLibraryDlg::OnTick);
}

void CFindInLibraryDlg::StartWithMyCheckOuts() {
  holder_->setText(QString::fromStdString(document_.GetUserText()));
  // The flag is cleared in showEvent, so showing the dialog again does not restart the search.
  startOnShow_ = true;
}

void CFindInLibraryDlg::showEvent(QShowEvent* event) {
  ClientDialog::showEvent(event);
  if (!startOnShow_) return;
  startOnShow_ = false;
  StartFind();
}

void CFindInLibraryDlg::StartFind() {
  // While IsSearching reports a running search, clicks on Find or My Check-outs change nothing.
  if (IsSearching()) return;
  DocumentFilter filter;
  filter.SetNameContains(name_->text().trimmed().toStdString());
  const std::string holder = holder_->text().trimmed().toStdString();
  // An empty holder field adds no holder condition.
  if (!holder.empty()) filter.SetHolder(DocumentFilter::Holder::kNamed, holder);
  results_->clear();
  // The rows and found_ are cleared together, keeping each row's stored index aligned with found_.
  found_.clear();
  goTo_->setEnabled(false);
  findButton_->setEnabled(false);
  // A range of 0 to 0 makes QProgressBar show a busy indicator.
  progress_->setRange(0, 0);   // busy until the project tree is in
  status_->setText("Asking the server for the project tree...");
  find_ = std::make_unique<LibraryFind>(document_, filter);
  timer_.start();
}

void CFindInLibraryDlg::OnTick() {
  // When the document is closing, the timer stops and the find is dropped before the dialog is
  // dismissed, so no further step runs for a closing document.
  if (document_.IsClosePending()) {
    timer_.stop();
    find_.reset();
    Dismiss();
    return;
  }
  // The pass the main window's timer would run later, at once: one reply each.
  document_.GetApp().DoProcessing();
  // The processing pass may itself mark the document as closing; the next tick then handles the
  // dismissal.
  if (document_.IsClosePending()) return;
  find_->Step();
  if (find_->GetPhase() != LibraryFind::Phase::kTree) {
    // The maximum of at least 1 keeps the bar out of busy mode. With 0 projects the range is 0 to
    // 1 at value 0.
    progress_->setRange(0, std::max(find_->GetProjectCount(), 1));
    progress_->setValue(find_->GetSearchedCount());
    status_->setText(QString::fromStdString("Searched " + std::to_string(find_->GetSearchedCount()) + " of " +
                                            Counted(static_cast<std::size_t>(find_->GetProjectCount()), "project",
                                                    "projects") + "..."));
  }
  ShowNewlyFound();
  if (find_->IsFinished()) Finish();
}

void CFindInLibraryDlg::ShowNewlyFound() {
  const std::vector<LibraryFind::Found>& all = find_->GetFound();
  // With nothing new, the columns are not refitted.
  if (found_.size() == all.size()) return;
  // Only entries past found_.size() are added. Example: with 3 shown and 5 found, rows are made
  // for entries 3 and 4.
  for (std::size_t i = found_.size(); i < all.size(); ++i) {
    const LibraryFind::Found& found = all[i];
    auto* item = new QTreeWidgetItem(results_);
    item->setText(0, QString::fromStdString(found.document.GetName()));
    item->setText(1, QString::fromStdString(found.projectPath));
    item->setText(2, QString::number(found.document.GetVersion()));
    item->setText(3, QString::fromStdString(found.document.GetCheckedOutTo()));
    item->setData(0, kFoundRole, static_cast<qulonglong>(i));
    found_.push_back(found);
  }
  results_->FitColumnsToContents();
  results_->WidenWindowToShowColumns();
  // The first row becomes current once, which enables Go To and lets Enter go to it.
  if (results_->currentItem() == nullptr && results_->topLevelItemCount() > 0) {
    results_->setCurrentItem(results_->topLevelItem(0));
  }
}

void CFindInLibraryDlg::Finish() {
  timer_.stop();
  // A range of 0 to 1 at value 1 leaves busy mode and shows a full bar.
  progress_->setRange(0, 1);
  progress_->setValue(1);
  status_->setText(QString::fromStdString(find_->SummaryText()));
  // The summary is read before the find is dropped.
  find_.reset();
  findButton_->setEnabled(true);
  if (results_->topLevelItemCount() > 0) results_->setFocus();
}

void CFindInLibraryDlg::accept() {
  const QTreeWidgetItem* current = results_->currentItem();
  if (current == nullptr) return;
  const auto index = static_cast<std::size_t>(current->data(0, kFoundRole).toULongLong());
  // An index beyond found_ is ignored, and the dialog stays open.
  if (index >= found_.size()) return;
  chosen_ = found_[index];
  // The timer stops before closing, so no tick steps a find after the dialog has accepted.
  timer_.stop();
  find_.reset();
  ClientDialog::accept();
}
