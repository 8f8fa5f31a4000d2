/*
 * Tests ProgressRelay, which opens the operation progress dialog for a library's queued batches.
 * The fixture opens a library and creates a relay, then attaches a recording tree view that hands
 * each hint first to the test's onHint_ and then to the relay's OnHint. Dialogs run the scripts
 * queued on ModalRunner. The tests check that the dialog opens only after the pass in which the
 * batch was queued, and that it closes when the queue drains. They also check that a queue-empty
 * hint cancels an open that is still pending, and that a library closing shuts the dialog at once.
 */
#include "client/ui/ProgressRelay.h"

#include <gtest/gtest.h>

#include <QTest>
#include <optional>

#include "client/document/ClientHints.h"
#include "client/ui/COperationProgressDlg.h"
#include "client/ui/ModalRunner.h"
#include "platform/ui/QtTestApplication.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

using namespace client_test;

// The longest any wait in these tests lasts, in milliseconds.
constexpr int kWaitMs = 10000;

// A batch of one instruction, which is enough to give the queue something to drain.
InstructionBatch RefreshBatch() {
  InstructionBatch batch;
  Instruction refresh;
  refresh.SetKind(17);
  batch.AddInstruction(refresh);
  return batch;
}

// An opened library whose tree hints reach the relay as the tree view passes them on.
class ProgressRelayTest : public ClientLibraryTest {
 protected:
  void SetUp() override {
    ClientLibraryTest::SetUp();
    ModalRunner::SetScripted(true);
    document_ = OpenReady("0");
    ASSERT_NE(document_, nullptr);
    relay_ = std::make_unique<ProgressRelay>(*document_, nullptr);
    // onHint_ runs before the relay, so a test can act on a hint before the relay reacts to it.
    tree_.onUpdate = [this](int code) {
      if (onHint_) onHint_(code);
      relay_->OnHint(code);
    };
    document_->GetViews().Attach(tree_);
  }
  void TearDown() override {
    // The hook captures this, so it is cleared before the fixture goes.
    if (app_ != nullptr) app_->GetOpenLibraries().GetPassRequests().SetHook(nullptr);
    // The close test detaches the view itself once its library is on its way out.
    if (IsOpen()) document_->GetViews().Detach(tree_);
    relay_.reset();
    ModalRunner::SetScripted(false);
    ClientLibraryTest::TearDown();
  }
  // Passes asked for run in the event loop, as the main window runs them. Posted to
  // the relay, so that a pass still queued when the test ends goes with it and never
  // runs in the next test.
  void RunAskedPasses() {
    app_->GetOpenLibraries().GetPassRequests().SetHook([this] {
      QMetaObject::invokeMethod(relay_.get(), [this] { app_->DoProcessing(); }, Qt::QueuedConnection);
    });
  }
  bool IsOpen() {
    return app_->GetOpenLibraries().Find([this](const LibraryDocument& open) { return &open == document_; }) !=
           nullptr;
  }

  CBrannockDoc* document_ = nullptr;
  RecordingView tree_{UpdateHint::kTreeView};
  std::function<void(int)> onHint_;
  std::unique_ptr<ProgressRelay> relay_;
};

TEST_F(ProgressRelayTest, ABatchQueuedInsideAPassOpensTheDialogAfterItWhichDrainsTheQueueAndCloses) {
  RunAskedPasses();
  bool inPass = false;
  bool queued = false;
  // The library waits from the batch's queueing until the dialog is open, so the
  // batch outlives its pass and the dialog watches it drain.
  std::optional<OpenLibraries::Pause> wait;
  onHint_ = [&](int code) {
    // The batch is queued once, inside the pass that delivers the tree reply, and a Pause keeps
    // the library waiting so the batch is still there when the dialog opens.
    if (code == ClientHints::kReplyReceived && !queued) {
      queued = true;
      document_->QueueBatch(RefreshBatch());
      wait.emplace(app_->GetOpenLibraries(), *document_);
    }
  };
  document_->RequestProjectTree(true);
  // inPass is true only while passes run here, so the dialog's script can tell whether it was
  // opened inside a pass.
  inPass = true;
  ASSERT_TRUE(PassUntil([&] { return queued; }));
  inPass = false;
  EXPECT_TRUE(relay_->IsOpenPending());
  EXPECT_EQ(relay_->GetDialog(), nullptr);

  bool openedInPass = true;
  bool closedByQueue = false;
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        openedInPass = inPass;
        EXPECT_TRUE(document_->GetApp().GetOpenLibraries().IsHeld(*document_));
        // The pause ends only once the dialog is open, and then the script waits for the dialog to
        // close itself as the queue drains.
        wait.reset();
        closedByQueue = QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs);
      },
      "COperationProgressDlg");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ModalRunner::PendingScripts() == 0 && relay_->GetDialog() == nullptr; },
                              kWaitMs));
  EXPECT_FALSE(openedInPass);
  EXPECT_TRUE(closedByQueue);
  EXPECT_TRUE(document_->GetBatches().empty());
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  EXPECT_FALSE(app_->GetOpenLibraries().IsHeld(*document_));
}

TEST_F(ProgressRelayTest, AQueueEmptyHintDropsAPendingOpen) {
  relay_->OnHint(ClientHints::kBatchQueued);
  relay_->OnHint(ClientHints::kQueueEmpty);
  relay_->OnHint(-1100);
  QCoreApplication::processEvents();
  EXPECT_FALSE(relay_->IsOpenPending());
  EXPECT_TRUE(ModalRunner::Shown().empty());
}

TEST_F(ProgressRelayTest, AClosedLibraryClosesTheDialogAtOnceAndGoesOnceItReturns) {
  document_->QueueBatch(RefreshBatch());
  bool closedAtOnce = false;
  ModalRunner::QueueDialog([&](QDialog& dialog) {
    // Closing from inside the dialog hides it at once, while the library is still counted because
    // the view and the relay still hold it.
    app_->GetOpenLibraries().RequestClose(*document_);
    closedAtOnce = !dialog.isVisible();
    EXPECT_EQ(app_->GetOpenLibraries().GetCount(), 1);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ModalRunner::PendingScripts() == 0 && relay_->GetDialog() == nullptr; },
                              kWaitMs));
  EXPECT_TRUE(closedAtOnce);
  EXPECT_TRUE(document_->IsClosePending());
  document_->GetViews().Detach(tree_);
  // The library leaves the open list only after its view is detached and its relay is released.
  relay_.reset();
  EXPECT_TRUE(PassUntil([&] { return app_->GetOpenLibraries().GetCount() == 0; }));
}

}  // namespace
