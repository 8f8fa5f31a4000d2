/*
 * Tests that the open-library dialog lists each connection of the fixture's user with its texts,
 * shows the TLS port of a pinned library, and returns the chosen index. The fixture adds an email
 * connection before its TCP/IP library is imported, so the mail row comes first and the imported
 * row second.
 */
#include "client/ui/COpenLibraryDlg.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "client/records/LibraryEntryFile.h"
#include "client/ui/CListViewEx.h"
#include "platform/ui/QtTestApplication.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

using namespace client_test;

class COpenLibraryDlgTest : public ClientLibraryTest {
 protected:
  // The connection added here comes before the imported one, which makes it row 0 and the imported
  // library Connection(1).
  void AddConnectionsBeforeImport() override {
    LibraryConnection mail;
    mail.SetName("Mail library");
    mail.SetEmailAddress("library@example.org");
    mail.SetUserText("ann");
    AddConnection(mail);
  }
};

TEST_F(COpenLibraryDlgTest, ListsLibraryUserServerAndKindSelectsTheFirstAndReturnsTheChosenIndex) {
  // A dialog that is never shown, driven through its children by id.
  COpenLibraryDlg dialog(*app_);
  auto* list = dialog.findChild<CListViewEx*>("1001");
  const auto row = [list](int i) {
    std::vector<std::string> texts;
    for (int column = 0; column < list->columnCount(); ++column) {
      texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    }
    return texts;
  };
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(row(0), (std::vector<std::string>{"Mail library", "ann", "library@example.org", "Email"}));
  const LibraryConnection imported = Connection(1);
  // Without a TLS pin the server column shows the host and the test server's port.
  EXPECT_EQ(row(1), (std::vector<std::string>{library_, "ann",
                                              imported.GetHost() + ":" + std::to_string(server_.Port()), "TCP/IP"}));
  EXPECT_EQ(dialog.GetSelectedIndex(), 0);
  // Making row 1 current selects it in single-selection mode, which updates the index before Open
  // is clicked.
  list->setCurrentItem(list->topLevelItem(1));
  dialog.findChild<QPushButton*>("1083")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetSelectedIndex(), 1);
}

// The client reaches a pinned library on its TLS port: the list shows that port.
TEST_F(COpenLibraryDlgTest, ALibraryReachedOverTlsShowsItsTlsPort) {
  // The entries are rewritten with a pin on the imported library and loaded again, so the dialog's
  // name lookup finds the pin.
  std::vector<LibraryEntry> entries = app_->GetLibraryEntries();
  for (LibraryEntry& entry : entries) {
    if (entry.GetName() == library_) entry.SetTlsPin("AB:CD", 7001);
  }
  ASSERT_TRUE(LibraryEntryFile::Save(work_ + "/" + LibraryEntryFile::kFileName, entries));
  ASSERT_TRUE(app_->LoadLibraryEntries());
  COpenLibraryDlg dialog(*app_);
  auto* list = dialog.findChild<CListViewEx*>("1001");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "library@example.org");
  // The TLS port replaces the connection's own port, while the kind column stays "TCP/IP".
  EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), Connection(1).GetHost() + ":7001 (TLS)");
  EXPECT_EQ(list->topLevelItem(1)->text(3).toStdString(), "TCP/IP");
}

TEST_F(COpenLibraryDlgTest, WithoutConnectionsOpenReturnsOkWithNoIndex) {
  // A fresh app in an empty folder has no connections.
  platform::ScratchFolder empty;
  CBrannockApp app(empty.Path(), "login");
  ASSERT_TRUE(app.InitInstance());
  COpenLibraryDlg dialog(app);
  EXPECT_EQ(dialog.findChild<CListViewEx*>("1001")->topLevelItemCount(), 0);
  // Open still accepts with an empty list, and the index stays -1.
  dialog.findChild<QPushButton*>("1083")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetSelectedIndex(), -1);
}

}  // namespace
