/*
 * Tests the operation progress dialog on a document that is never opened, so its queue moves only
 * when a test moves it. Step and Batch build instructions in a chosen sent, done and succeeded
 * state. Picture renders icons so they can be compared by pixels. The last test opens a real
 * library instead and counts the list requests its server receives to see which steps went out.
 * Instructions are numbered from 1, and the dialog's rows are the instruction index minus 1.
 */
#include "client/ui/COperationProgressDlg.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <string>
#include <vector>

#include "client/document/QueueCancel.h"
#include "client/rules/TreeBatchBuilder.h"
#include "client/ui/CListViewEx.h"
#include "client/ui/ProgressAnimation.h"
#include "platform/NumberLocale.h"
#include "platform/ui/QtTestApplication.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

using namespace client_test;

// Every step has kind 2, which the dialog lists as "Add Project: " followed by the name.
Instruction Step(const std::string& name, bool sent = false, bool done = false, bool succeeded = false) {
  Instruction instruction;
  instruction.SetKind(2);
  instruction.SetName(name);
  instruction.SetSent(sent);
  instruction.SetDone(done);
  instruction.SetSucceeded(succeeded);
  return instruction;
}

InstructionBatch Batch(const std::vector<Instruction>& instructions) {
  InstructionBatch batch;
  for (const Instruction& instruction : instructions) batch.AddInstruction(instruction);
  return batch;
}

// Icons are compared as 16 by 16 images, because two QIcon objects loaded from the same file do
// not compare equal.
QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// A document that is not opened: its queue moves only when a test moves it, and the
// dialog's passes do not touch it.
class COperationProgressDlgTest : public ClientLibraryTest {
 protected:
  void SetUp() override {
    ClientLibraryTest::SetUp();
    // Each test gets its own document, and TearDown destroys it before the fixture's library goes
    // away.
    document_ = std::make_unique<CBrannockDoc>(*app_);
  }
  void TearDown() override {
    document_.reset();
    ClientLibraryTest::TearDown();
  }
  std::vector<std::string> ListedTexts(const COperationProgressDlg& dialog) {
    std::vector<std::string> texts;
    for (int i = 0; i < dialog.GetList().topLevelItemCount(); ++i) {
      texts.push_back(dialog.GetList().topLevelItem(i)->text(0).toStdString());
    }
    return texts;
  }
  QImage RowPicture(const COperationProgressDlg& dialog, int row) {
    return Picture(dialog.GetList().topLevelItem(row)->icon(0));
  }

  void RegisterCounters() override {
    // Both message ids add to the same counter, so it counts every list request of either kind.
    Count(MSGID_LIST_VERSIONS, listRequests_);
    Count(MSGID_LIST_DOCUMENTS, listRequests_);
  }

  std::unique_ptr<CBrannockDoc> document_;
  std::atomic<int> listRequests_{0};
};

// Two list requests for the project, the second waiting for the first's reply.
InstructionBatch ChainedLists(const ProjectNode& project) {
  return Batch({TreeBatchBuilder::MakeInstruction(TreeBatchBuilder::kListVersions, 0, project, "", ""),
                TreeBatchBuilder::MakeInstruction(TreeBatchBuilder::kListDocuments, 1, project, "", "")});
}

TEST_F(COperationProgressDlgTest, APlaceholderOnlyBatchListsNothingWithRangeZeroToOne) {
  // An empty batch holds no step, yet the test expects the bar's range to be 0..1 rather than
  // 0..0.
  document_->QueueBatch(InstructionBatch());
  COperationProgressDlg dialog(*document_);
  EXPECT_EQ(dialog.GetList().topLevelItemCount(), 0);
  EXPECT_EQ(dialog.GetProgressBar().minimum(), 0);
  EXPECT_EQ(dialog.GetProgressBar().maximum(), 1);
  EXPECT_TRUE(dialog.GetAnimation().IsPlaying());
  EXPECT_TRUE(dialog.IsTimerActive());
}

TEST_F(COperationProgressDlgTest, AFileUnderWayShowsItsBytesAndTheBarFollowsThemThenStepsAgain) {
  document_->QueueBatch(Batch({Step("a", true, true, true), Step("b", true)}));
  // Dots as the group separator every three digits give "200.000.000" in the expected lines.
  platform::SetNumberLocaleForTesting([] { return platform::NumberLocale{3, "."}; });
  COperationProgressDlg dialog(*document_);
  platform::SetNumberLocaleForTesting([] { return platform::NumberLocale{3, "."}; });
  struct Case {
    std::int64_t done;
    std::int64_t total;
    const char* line;
    int value;
    int maximum;
  };
  // The first three cases follow a file's bytes on a 0..1000 bar. The last reports no file, and
  // the bar goes back to one step done out of a range of 3 for these two steps.
  const Case cases[] = {
      {0, 200000000, "Receiving a file: 0 of 200.000.000 bytes", 0, 1000},
      {50000000, 200000000, "Receiving a file: 50.000.000 of 200.000.000 bytes", 250, 1000},
      {199999999, 200000000, "Receiving a file: 199.999.999 of 200.000.000 bytes", 999, 1000},
      {0, 0, "", 1, 3},   // the file is in: the bar counts steps again
  };
  for (const Case& c : cases) {
    dialog.ShowFileProgress({c.done, c.total});
    EXPECT_EQ(dialog.GetFileLine().text().toStdString(), c.line);
    EXPECT_EQ(dialog.GetProgressBar().value(), c.value) << c.done;
    EXPECT_EQ(dialog.GetProgressBar().maximum(), c.maximum) << c.done;
  }
  platform::SetNumberLocaleForTesting(nullptr);
}

TEST_F(COperationProgressDlgTest, RowsShowTheirIconsAndDoneRowsStepTheBar) {
  // The four steps are not sent, sent, done with success and done without it. Two of them are
  // done, so the bar shows 2 out of a range of 5.
  document_->QueueBatch(Batch({Step("a"), Step("b", true), Step("c", true, true, true), Step("d", true, true)}));
  COperationProgressDlg dialog(*document_);
  const std::vector<QImage> pictures = {
      Picture(QIcon(":/progress/progress-notsent.xpm")), Picture(QIcon(":/progress/progress-sent.xpm")),
      Picture(QIcon(":/progress/progress-succeeded.xpm")), Picture(QIcon(":/progress/progress-failed.xpm"))};
  for (const QImage& picture : pictures) ASSERT_FALSE(picture.isNull());
  for (int row = 0; row < 4; ++row) EXPECT_EQ(RowPicture(dialog, row), pictures[static_cast<std::size_t>(row)]);
  EXPECT_EQ(dialog.GetProgressBar().maximum(), 5);
  EXPECT_EQ(dialog.GetProgressBar().value(), 2);

  dialog.MarkInstructionSent(0);
  EXPECT_EQ(RowPicture(dialog, 0), pictures[1]);
  dialog.MarkInstructionDone(0, true);
  EXPECT_EQ(RowPicture(dialog, 0), pictures[2]);
  EXPECT_EQ(dialog.GetProgressBar().value(), 3);
  dialog.MarkInstructionDone(0, true);   // told twice: counted once
  // Rows -1 and 4 are outside the four listed, so both reports are ignored and the bar stays at 3.
  dialog.MarkInstructionSent(-1);
  dialog.MarkInstructionDone(4, true);
  EXPECT_EQ(dialog.GetProgressBar().value(), 3);
}

TEST_F(COperationProgressDlgTest, TheIdleLimitClosesAndAReplyRestartsTheCount) {
  document_->QueueBatch(Batch({Step("a")}));
  COperationProgressDlg dialog(*document_);
  // After 2999 ticks the dialog is still open; the reset then starts the count again from zero.
  for (int tick = 1; tick < COperationProgressDlg::kIdleTicksLimit; ++tick) dialog.OnTimer();
  dialog.ResetIdleCount();   // a reply at tick 2999
  for (int tick = 1; tick < COperationProgressDlg::kIdleTicksLimit; ++tick) dialog.OnTimer();
  EXPECT_TRUE(dialog.IsTimerActive());
  // The 3000th tick since the reset closes it, and reject is never called, so the result stays
  // Rejected.
  dialog.OnTimer();
  EXPECT_FALSE(dialog.IsTimerActive());
  EXPECT_FALSE(dialog.GetAnimation().IsPlaying());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  dialog.OnTimer();   // a late tick does nothing
  // The late tick returned at once, leaving the count at the limit.
  EXPECT_EQ(dialog.GetIdleTicks(), COperationProgressDlg::kIdleTicksLimit);
}

// Escape and Cancel give up the steps not yet sent only when the user says Yes; a
// queue with nothing left to give up closes without a question.
TEST_F(COperationProgressDlgTest, CancelAsksThenGivesUpTheStepsNotSentAndTellsWhatWasDone) {
  struct Case {
    bool unsent;
    platform::NotifyAnswer answer;
    bool escape;
    bool stays;
    std::vector<std::string> shown;
  };
  // Three cases: No by Escape keeps everything; Yes by the button cancels the unsent step and
  // reports it; and with every step done, Escape closes without a question.
  const std::string told = QueueCancel{1, 0, 1}.Text();
  const std::vector<Case> cases = {
      {true, platform::NotifyAnswer::No, true, true, {QueueCancel::kQuestion}},
      {true, platform::NotifyAnswer::Yes, false, false, {QueueCancel::kQuestion, told}},
      {false, platform::NotifyAnswer::Yes, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escape ? "Escape" : "Cancel");
    document_ = std::make_unique<CBrannockDoc>(*app_);
    // The second step is either untouched or fully done with success, depending on whether the
    // case has an unsent step.
    document_->QueueBatch(Batch({Step("done", true, true, true), Step("next", !c.unsent, !c.unsent, !c.unsent)}));
    // The fixture's notify handler answers the question with this and records what was shown.
    questionAnswer_ = c.answer;
    shown_.clear();
    COperationProgressDlg dialog(*document_);
    dialog.show();
    if (c.escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    }
    EXPECT_EQ(dialog.isVisible(), c.stays);
    EXPECT_EQ(dialog.IsTimerActive(), c.stays);
    EXPECT_EQ(Shown(), c.shown);
    // A cancelled batch with nothing awaited leaves the queue at once; else it runs on.
    const bool cancelled = c.unsent && !c.stays;
    ASSERT_EQ(document_->GetBatches().size(), cancelled ? 0u : 1u);
    if (!cancelled) {
      // Instruction 2 is the second step, which keeps the state it had when the batch was queued.
      EXPECT_EQ(document_->GetBatches().front().GetInstruction(2)->IsDone(), !c.unsent);
    }
  }
}

TEST_F(COperationProgressDlgTest, OnlyTheHeadBatchIsListedAndANewHeadIsListedAnew) {
  // A first batch whose every step ran: the next queue step removes it.
  InstructionBatch first = Batch({Step("first", true, true, true)});
  // Taking every index of the started batch leaves nothing to run, so the next queue step drops
  // it.
  first.Start();
  while (first.TakeNextIndex() >= 0) {
  }
  document_->QueueBatch(first);
  COperationProgressDlg dialog(*document_);
  document_->QueueBatch(Batch({Step("second"), Step("third")}));
  // The refill still lists the first batch, because it remains the head until the queue moves.
  dialog.FillInstructionList();
  EXPECT_EQ(ListedTexts(dialog), std::vector<std::string>{"Add Project: first"});

  document_->ProcessNextInstruction();
  ASSERT_EQ(document_->GetBatches().front().GetNumber(), 2u);
  // The head is now batch 2, so this report first makes the list show the new batch, then marks
  // its second row as failed.
  dialog.MarkInstructionDone(1, false);
  EXPECT_EQ(ListedTexts(dialog), (std::vector<std::string>{"Add Project: second", "Add Project: third"}));
  EXPECT_EQ(RowPicture(dialog, 1), Picture(QIcon(":/progress/progress-failed.xpm")));
  // Two steps give a range of 3.
  EXPECT_EQ(dialog.GetProgressBar().maximum(), 3);
}

}  // namespace

namespace {

// While Cancel's question is open the operation waits where it is: the passes the
// question's loop runs neither handle the first step's reply nor send the second.
// Yes then gives up exactly what had not started and tells it; after No the
// operation goes on to its end.
TEST_F(COperationProgressDlgTest, TheOperationWaitsWhileCancelIsAskedThenStopsOrGoesOn) {
  const std::string listed = NewProject("", "Listed");
  CBrannockDoc* library = OpenReady("0");
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(PassUntil([&] {
    return library->GetProjectTree().FindProjectByPath(listed) != nullptr && library->GetBatches().empty() &&
           library->GetUnansweredRequestCount() == 0;
  }));
  const ProjectNode& project = *library->GetProjectTree().FindProjectByPath(listed);
  for (const platform::NotifyAnswer answer : {platform::NotifyAnswer::No, platform::NotifyAnswer::Yes}) {
    const bool yes = answer == platform::NotifyAnswer::Yes;
    SCOPED_TRACE(yes ? "Yes" : "No");
    const int before = listRequests_;
    library->QueueBatch(ChainedLists(project));
    // The first step goes out (after the placeholder's); a pass would run the whole
    // batch before the click.
    const InstructionBatch& queued = library->GetBatches().front();
    // At most two steps are taken, enough to send the first list request, so that step 2 is still
    // unsent when Cancel is clicked.
    for (int step = 0; step < 2 && !queued.GetInstruction(1)->IsSent(); ++step) library->ProcessNextInstruction();
    ASSERT_TRUE(queued.GetInstruction(1)->IsSent());
    bool pausedWhileAsked = false;
    bool movedWhileAsked = true;
    std::vector<std::string> shown;
    platform::SetNotifyHandler([&](const platform::Notification& n) {
      shown.push_back(n.text);
      if (n.text != QueueCancel::kQuestion) return platform::NotifyAnswer::Ok;
      // The handler runs inside the question, so this records whether the library was paused while
      // it was open.
      pausedWhileAsked = app_->GetOpenLibraries().IsPaused(*library);
      // The question's loop runs passes while the first reply comes in.
      WaitUntil([&] { return listRequests_ > before; }, seconds(10), true);
      for (int pass = 0; pass < 10; ++pass) app_->DoProcessing();
      const InstructionBatch& batch = library->GetBatches().front();
      movedWhileAsked = batch.GetInstruction(1)->IsDone() || batch.GetInstruction(2)->IsSent();
      return answer;
    });
    {
      // The dialog lives only in this block, so it is destroyed before the pause and queue checks
      // below.
      COperationProgressDlg dialog(*library);
      dialog.show();
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      EXPECT_EQ(dialog.isVisible(), !yes);
      EXPECT_EQ(dialog.IsTimerActive(), !yes);
    }
    EXPECT_TRUE(pausedWhileAsked);
    EXPECT_FALSE(movedWhileAsked);
    EXPECT_FALSE(app_->GetOpenLibraries().IsPaused(*library));
    const std::vector<std::string> told = {QueueCancel::kQuestion, QueueCancel{0, 1, 1}.Text()};
    EXPECT_EQ(shown, yes ? told : std::vector<std::string>{QueueCancel::kQuestion});
    // After either answer the queue empties. With Yes, only the first request reached the server;
    // with No, both did.
    EXPECT_TRUE(PassUntil([&] { return library->GetBatches().empty(); }));
    EXPECT_EQ(listRequests_ - before, yes ? 1 : 2);
  }
}

}  // namespace
