/*
 * Checks that the document's information hook shows its text in a read-only window while the
 * document is held and released afterwards, and that a long line wraps in the window.
 */
#include "client/ui/CInformationDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "client/ui/ModalRunner.h"
#include "platform/ui/QtTestApplication.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

class CInformationDlgTest : public client_test::ClientLibraryTest {};

TEST_F(CInformationDlgTest, TheInformationHookShowsTheTextReadOnlyWhileHoldingTheDocument) {
  CBrannockDoc document(*app_);
  document.SetInformationHook(CInformationDlg::MakeHook(document, nullptr));
  ModalRunner::SetScripted(true);
  bool held = false;
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        const auto* text = dialog.findChild<QPlainTextEdit*>("1003");
        EXPECT_EQ(text->toPlainText(), "3 documents retrieved.\nDone.");
        EXPECT_TRUE(text->isReadOnly());
        // Read while the window is up; once ShowInformation returns the hold must be gone.
        held = app_->GetOpenLibraries().IsHeld(document);
        dialog.accept();
      },
      "CInformationDlg");
  document.ShowInformation("3 documents retrieved.\nDone.");
  EXPECT_TRUE(held);
  EXPECT_FALSE(app_->GetOpenLibraries().IsHeld(document));
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  ModalRunner::SetScripted(false);
}

// A report's long first line shows whole, wrapped, with no part scrolled out of sight.
TEST_F(CInformationDlgTest, ALongLineWrapsInsteadOfBeingCut) {
  CInformationDlg dialog;
  const std::string line(300, 'x');
  // A 300-character run with no spaces, so only breaking anywhere can wrap it; the lines end in CR
  // LF.
  dialog.SetText("The first line says what follows, " + line + "\r\n/home/ann/plan.txt\r\n");
  dialog.show();
  QApplication::processEvents();
  const auto* text = dialog.findChild<QPlainTextEdit*>("1003");
  // A horizontal scroll bar maximum of 0 means nothing lies beyond the right edge.
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
  // More than one layout line in the first block shows that it wrapped.
  EXPECT_GT(text->document()->firstBlock().layout()->lineCount(), 1);
  dialog.hide();
}

}  // namespace
