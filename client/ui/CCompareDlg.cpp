/*
 * Shows two files side by side. The constructor reads both files into lines, has SideBySideDiff
 * pair them into rows, counts the differences for the summary and fills a four-column tree with a
 * line number and text for each side, colouring rows by kind. The dialog takes ownership of the
 * VersionCopyFolder objects it is handed and drops them in done. Any fetched files they hold
 * therefore last while the comparison is shown.
 */
#include "client/ui/CCompareDlg.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "platform/Notifier.h"
#include "platform/fs.h"

namespace {

constexpr int kShownLines = 30;   // the height the dialog opens at, in lines
constexpr int kShownColumns = 48;   // the width of each side, in characters

// A number of 0 or less shows as an empty cell rather than "0".
QString NumberText(int number) { return number > 0 ? QString::number(number) : QString(); }

}  // namespace

CCompareDlg::CCompareDlg(const QString& documentName, const Side& left, const Side& right,
                         std::vector<std::unique_ptr<VersionCopyFolder>> copies, QWidget* parent)
    : ClientDialog("CCompareDlg", kDialogId, "Compare " + documentName, parent),
      rows_(new QTreeWidget(this)),
      summary_(new QLabel(this)),
      copies_(std::move(copies)) {
  SetControlHelp(rows_, 1001,
                 "The two files line by line: yellow lines differ, red lines are only on the left, green lines only "
                 "on the right.");
  rows_->setRootIsDecorated(false);
  rows_->setUniformRowHeights(true);
  rows_->setAlternatingRowColors(false);
  rows_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  rows_->setHeaderLabels({"Line", left.title, "Line", right.title});
  rows_->header()->setStretchLastSection(true);
  // The width of '0' in the fixed font is the character unit. The minimum width of 2 × 48 + 16 =
  // 112 characters covers both 48-character text columns plus the two 7-character number columns,
  // with 2 to spare.
  const int character = QFontMetrics(rows_->font()).horizontalAdvance('0');
  rows_->setColumnWidth(kLeftNumber, character * 7);
  rows_->setColumnWidth(kLeftText, character * kShownColumns);
  rows_->setColumnWidth(kRightNumber, character * 7);
  rows_->setMinimumSize(character * (2 * kShownColumns + 16), QFontMetrics(rows_->font()).height() * kShownLines);
  summary_->setObjectName("CompareSummary");

  // A file that cannot be read gives a warning and no lines, so the comparison still opens with
  // that side empty.
  const std::vector<SideBySideDiff::Row> rows = SideBySideDiff::Compare(ReadLines(left.path), ReadLines(right.path));
  differences_ = SideBySideDiff::CountDifferences(rows);
  ShowRows(rows);
  // The wording follows the count: 0 says both hold the same lines, 1 is singular, and 3 gives "3
  // lines differ.".
  summary_->setText(differences_ == 0 ? QString("%1 and %2 hold the same lines.").arg(left.title, right.title)
                                      : differences_ == 1 ? QString("1 line differs.")
                                                          : QString("%1 lines differ.").arg(differences_));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(rows_);
  layout->addWidget(summary_);
  layout->addWidget(MakeButtonBox(QDialogButtonBox::Close));
}

CCompareDlg::~CCompareDlg() = default;

std::vector<std::string> CCompareDlg::ReadLines(const std::string& path) {
  std::string bytes;
  if (!platform::fs::ReadWholeFile(path, bytes)) {
    platform::NotifyText(kNotRead + path, platform::NotifyIcon::Warning);
    return {};
  }
  return SideBySideDiff::SplitLines(bytes);
}

// Changed rows are yellow on both sides. Removed rows are red on the left and grey on the right,
// and added rows are grey on the left and green on the right. kSame falls through to an invalid
// QColor.
QColor CCompareDlg::MarkOf(SideBySideDiff::Kind kind, bool leftSide) {
  switch (kind) {
    case SideBySideDiff::Kind::kChanged:
      return QColor(255, 236, 150);
    case SideBySideDiff::Kind::kRemoved:
      return leftSide ? QColor(255, 190, 190) : QColor(230, 230, 230);
    case SideBySideDiff::Kind::kAdded:
      return leftSide ? QColor(230, 230, 230) : QColor(190, 240, 190);
    case SideBySideDiff::Kind::kSame:
      break;
  }
  return QColor();
}

void CCompareDlg::ShowRows(const std::vector<SideBySideDiff::Row>& rows) {
  QList<QTreeWidgetItem*> items;
  for (const SideBySideDiff::Row& row : rows) {
    auto* item = new QTreeWidgetItem({NumberText(row.leftNumber), QString::fromStdString(row.left),
                                      NumberText(row.rightNumber), QString::fromStdString(row.right)});
    // Unchanged rows keep the default background; only the other kinds are painted.
    if (row.kind != SideBySideDiff::Kind::kSame) {
      for (int column = kLeftNumber; column <= kRightText; ++column) {
        // Every column up to kLeftText takes the left side's colour, and the rest take the right
        // side's.
        item->setBackground(column, MarkOf(row.kind, column <= kLeftText));
      }
    }
    items.push_back(item);
  }
  // All rows are added in one call rather than one item at a time.
  rows_->addTopLevelItems(items);
}

void CCompareDlg::done(int result) {
  // The copies are dropped before the base class closes the dialog.
  copies_.clear();
  ClientDialog::done(result);
}
