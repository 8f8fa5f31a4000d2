/*
 * Shows the head batch of a document's queue as icon rows, with a bar of steps done, a line for a
 * file being received and an animation. FillInstructionList builds the rows from ProgressRows. The
 * Mark methods first refill when the head batch changed, so a row number always refers to the
 * listed batch. A 200 ms timer shows the file's progress and counts idle ticks, and reaching the
 * limit closes the dialog. Cancel and Escape go through OnCancel, and every close path goes
 * through Close, which stops the timer and the animation before the dialog is dismissed.
 */
#include "client/ui/COperationProgressDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/QueueCancel.h"
#include "client/ui/CListViewEx.h"
#include "client/ui/ProgressAnimation.h"
#include "platform/Notifier.h"
#include "platform/NumberLocale.h"

namespace {

constexpr int kColumnWidth = 350;
// The dialog's size in dialog units (a quarter of the average character width, an
// eighth of the line height).
constexpr int kWidthUnits = 500;
constexpr int kHeightUnits = 250;
// The bar's range while it follows a file's bytes.
constexpr int kFileBarRange = 1000;

const QIcon& RowIcon(ProgressRows::Icon icon) {
  // The order must follow ProgressRows::Icon, because the icon's value is the index. The tests
  // expect rows not sent, sent, succeeded and failed to show these four images in turn.
  static const std::array<QIcon, 4> kIcons = {
      QIcon(":/progress/progress-notsent.xpm"), QIcon(":/progress/progress-sent.xpm"),
      QIcon(":/progress/progress-succeeded.xpm"), QIcon(":/progress/progress-failed.xpm")};
  return kIcons[static_cast<std::size_t>(icon)];
}

}  // namespace

COperationProgressDlg::COperationProgressDlg(CBrannockDoc& document, QWidget* parent)
    : ClientDialog("COperationProgressDlg", kDialogId, Caption(" - Operation progress"), parent),
      document_(document),
      list_(new CListViewEx(this)),
      progress_(new QProgressBar(this)),
      fileLine_(new QLabel(this)),
      animation_(new ProgressAnimation(this)) {
  // A title bar without a close button: the dialog closes by Escape or when done.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint);
  SetControlHelp(list_, 1064, "The steps of the operation under way and how far each got.");
  SetControlHelp(progress_, 1062, "How many steps of the operation are done, or how much of a file being received.");
  SetControlHelp(fileLine_, 1063, "How many bytes of the file being received have arrived.");
  animation_->setWhatsThis("Moves while the operation runs.");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionsClickable(false);
  list_->AddColumn("Batch Instructions", Qt::AlignLeft, kColumnWidth);
  progress_->setTextVisible(false);

  auto* right = new QVBoxLayout;
  right->addWidget(list_, 1);
  right->addWidget(fileLine_);
  right->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &COperationProgressDlg::OnCancel);
  SetControlHelp(buttons->button(QDialogButtonBox::Cancel), 2,
                 "Gives up the steps not yet sent, after asking; what is done stays done.");
  right->addWidget(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(animation_, 0, Qt::AlignTop);
  layout->addLayout(right, 1);
  // Dialog units are turned into pixels here. With an average character width of 8 and a line
  // height of 16, the dialog opens at 500·8/4 = 1000 by 250·16/8 = 500 pixels.
  resize(kWidthUnits * fontMetrics().averageCharWidth() / 4, kHeightUnits * fontMetrics().height() / 8);

  // The list is filled and the animation started before the timer runs, so the first tick already
  // has rows and a range.
  FillInstructionList();
  timer_.setInterval(kTimerMs);
  connect(&timer_, &QTimer::timeout, this, &COperationProgressDlg::OnTimer);
  timer_.start();
}

void COperationProgressDlg::FillInstructionList() {
  animation_->Start();
  // Only the queue's head batch is taken into the rows.
  rows_.Fill(document_.GetBatches());
  list_->clear();
  for (const ProgressRows::Row& row : rows_.GetRows()) {
    auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(row.text)});
    item->setIcon(0, RowIcon(row.icon));
  }
  // While a file is shown, ShowProgress does nothing and the bar keeps following the file.
  ShowProgress();
}

void COperationProgressDlg::RefillWhenStale() {
  // A new head batch means the old row numbers no longer apply, so the list is rebuilt before any
  // row is marked.
  if (rows_.IsStale(document_.GetBatches())) FillInstructionList();
}

void COperationProgressDlg::MarkInstructionSent(int row) {
  RefillWhenStale();
  // MarkSent refuses rows outside the list, so only a row it accepts has its icon redrawn.
  if (rows_.MarkSent(row)) ShowIcon(row);
}

void COperationProgressDlg::MarkInstructionDone(int row, bool succeeded) {
  RefillWhenStale();
  // MarkDone also refuses a row it already counted as done, so a repeated report does not step the
  // bar twice.
  if (!rows_.MarkDone(row, succeeded)) return;
  ShowIcon(row);
  list_->scrollToItem(list_->topLevelItem(row), QAbstractItemView::EnsureVisible);
  ShowProgress();
}

void COperationProgressDlg::ShowIcon(int row) {
  // This is reached only after ProgressRows accepted the row, so the index is in range.
  list_->topLevelItem(row)->setIcon(0, RowIcon(rows_.GetRows()[static_cast<std::size_t>(row)].icon));
}

void COperationProgressDlg::ShowProgress() {
  if (showingFile_) return;
  // The range comes from ProgressRows, and the tests expect it to be one more than the number of
  // steps listed. For example, two steps give 0..3, and an empty batch gives 0..1.
  progress_->setRange(0, rows_.GetRange());
  progress_->setValue(rows_.GetDoneCount());
}

void COperationProgressDlg::ShowFileProgress(const TransferProgress::Counts& counts) {
  // A total of zero or less means no file is under way. The file line and the step bar are
  // restored only if a file was being shown; otherwise nothing changes.
  if (counts.total <= 0) {
    if (!showingFile_) return;
    showingFile_ = false;
    fileLine_->clear();
    ShowProgress();
    return;
  }
  showingFile_ = true;
  // Clamping keeps the bar within 0..1000 even when done is negative or beyond the total.
  const std::int64_t done = std::clamp<std::int64_t>(counts.done, 0, counts.total);
  fileLine_->setText(QString("Receiving a file: %1 of %2 bytes")
                         .arg(QString::fromStdString(platform::GroupDigits(done)),
                              QString::fromStdString(platform::GroupDigits(counts.total))));
  progress_->setRange(0, kFileBarRange);
  // The product is taken in double so that large byte counts do not overflow, and the cast
  // truncates. For example, 50,000,000 of 200,000,000 gives 250, while 199,999,999 gives 999, not
  // 1000.
  progress_->setValue(static_cast<int>(static_cast<double>(done) * kFileBarRange / static_cast<double>(counts.total)));
}

void COperationProgressDlg::OnTimer() {
  // Once the dialog has closed, a tick that is still delivered does nothing, so the idle count
  // stays where it was.
  if (!timer_.isActive()) return;
  ShowFileProgress(document_.GetFileProgress());
  // The count is compared for equality, so the close happens once, on the 3000th tick without a
  // reply, unless ResetIdleCount intervened.
  if (++idleTicks_ == kIdleTicksLimit) Close();
}

void COperationProgressDlg::OnCancel() {
  // With nothing that a cancel would give up, the dialog closes without a question.
  if (QueueCancel::Count(document_.GetBatches()).cancelled > 0) {
    platform::NotifyAnswer answer = platform::NotifyAnswer::No;
    {
      // The operation waits where it is while the user decides: nothing starts,
      // no reply is handled and the dialog is not closed under the question.
      const OpenLibraries::Pause pause(document_.GetApp().GetOpenLibraries(), document_);
      // Stopping the timer keeps the idle limit from closing the dialog while the question is
      // open.
      timer_.stop();
      answer = platform::Notify({QueueCancel::kQuestion, windowTitle().toStdString(),
                                 platform::NotifyIcon::Question, platform::NotifyButtons::YesNo});
      if (answer != platform::NotifyAnswer::Yes) {
        // On No, the timer restarts and the dialog stays open, with the queue as it was.
        timer_.start();
        return;
      }
      const QueueCancel cancel = document_.CancelQueuedWork();
      // The pause ends at the close of this block, so the operation resumes before the dialog
      // closes.
      platform::NotifyText(cancel.Text());
    }
  }
  Close();
}

void COperationProgressDlg::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape is taken as Cancel; any other key, including Escape with modifiers, goes to
  // the base dialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    OnCancel();
    return;
  }
  ClientDialog::keyPressEvent(event);
}

void COperationProgressDlg::Close() {
  timer_.stop();
  animation_->Stop();
  // Closing does not touch the queue, which keeps running after the dialog is gone.
  Dismiss();
}
