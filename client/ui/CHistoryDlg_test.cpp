// The history window over a running server: its rows, and comparisons in the
// client's window and by the compare program, each leaving no fetched copy behind
// once closed.
#include "client/ui/CHistoryDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "client/ui/CCompareDlg.h"
#include "client/ui/CListViewEx.h"
#include "client/ui/ExternalLaunch.h"
#include "client/ui/ModalRunner.h"
#include "platform/fs.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

using namespace client_test;
namespace stdfs = std::filesystem;

const std::string kText = "notes.txt";
const std::string kPicture = "plan.png";
// The three text versions; comparing 3 with 1 gives the four rows checked below: "beta" becomes
// "BETA" and "delta" is added, so those two rows are marked.
const std::vector<std::string> kTexts = {"alpha\nbeta\ngamma\n", "alpha\nbeta\ngamma\n\n", "alpha\nBETA\ngamma\ndelta\n"};
// Each is given with a length of eight because its content holds a zero byte that would otherwise
// end the literal; the compare-program test expects these exact contents in its launch.
const std::vector<std::string> kPictures = {std::string("\x89PNG\0one", 8), std::string("\x89PNG\0two", 8)};

class CHistoryDlgTest : public ClientLibraryTest {
 protected:
  void SetUp() override {
    ClientLibraryTest::SetUp();
    notifier_ = std::make_unique<platform::ui::ScriptedNotifier>();
    // Lets the scripts queued with ModalRunner::QueueDialog drive the modal windows; TearDown
    // switches it off again after unhooking the launch handler.
    ModalRunner::SetScripted(true);
    // Each launch as the program and its arguments, a file's content in place of its path.
    ExternalLaunch::SetHandlerForTesting([this](const std::string& program, const std::vector<std::string>& args) {
      std::vector<std::string> launch{program};
      for (const std::string& arg : args) {
        // Contents are recorded rather than paths because the fetched copies are gone by the time
        // the test compares its launches.
        launch.push_back(platform::fs::IsFile(arg) ? platform::ScratchFolder::Read(arg) : arg);
      }
      launches_.push_back(launch);
      return true;
    });
    plans_ = NewProject("", "Plans");
    // The text gets three versions and the picture two, each after the first added with the
    // comment "change".
    for (const auto& [name, versions] : {std::pair{kText, kTexts}, std::pair{kPicture, kPictures}}) {
      AddDocument(plans_, name, versions[0]);
      for (std::size_t v = 1; v < versions.size(); ++v) AddVersion(plans_, name, versions[v], "change");
    }
    doc_ = OpenReady("0");
    ASSERT_NE(doc_, nullptr);
    // The history reads the project's local folder from the tree, so the project must have arrived
    // there first.
    ASSERT_TRUE(PassUntil([&] { return doc_->GetProjectTree().FindProjectByPath(plans_) != nullptr; }));
  }
  void TearDown() override {
    ExternalLaunch::SetHandlerForTesting(nullptr);
    ModalRunner::SetScripted(false);
    notifier_.reset();
    ClientLibraryTest::TearDown();
  }

  // Runs the history of `name` (versions newest first, the newest held by bob) with `script`.
  void RunHistory(const std::string& name, int count, const std::function<void(CHistoryDlg&)>& script) {
    const std::string local = doc_->GetProjectTree().FindProjectByPath(plans_)->GetLocalFolder() + "/" + name;
    CHistoryDlg::Subject subject{plans_, name, local, {}};
    // Counts down so the list gets newest first; with count 3 the entries are 3 (held by bob), 2
    // and 1, all by ann.
    for (int v = count; v >= 1; --v) {
      DocumentVersionEntry entry;
      entry.SetVersion(v);
      entry.SetAuthor("ann");
      entry.SetCheckedOutTo(v == count ? "bob" : "");
      subject.versions.AddVersion(entry);
    }
    // Queued before Exec so that it runs while the history is shown.
    ModalRunner::QueueDialog([&](QDialog& dialog) { script(static_cast<CHistoryDlg&>(dialog)); }, "CHistoryDlg");
    // A local window: it has closed by the time RunHistory returns, so checks made afterwards see
    // what closing left behind.
    CHistoryDlg history(*doc_, subject);
    ModalRunner::Exec(history);
  }
  // Drives the library's passes and the event loop until `done`, for at most ten seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    // Each try runs one library pass and the queued Qt events, so fetched versions and the
    // callbacks they trigger are delivered between checks.
    return WaitUntil([&] {
      app_->DoProcessing();
      QApplication::processEvents();
      return done();
    });
  }
  // Selects the rows of `versions` and presses `button`.
  static void Press(CHistoryDlg& history, const std::vector<int>& versions, CHistoryDlg::Button button) {
    CListViewEx& list = history.GetList();
    list.clearSelection();
    // Rows are matched by the version stored in the row, not by position: with three versions, {3,
    // 1} selects the first and last rows.
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
      const int version = list.topLevelItem(r)->data(0, CListViewEx::kItemDataRole).toInt();
      list.topLevelItem(r)->setSelected(std::find(versions.begin(), versions.end(), version) != versions.end());
    }
    // Buttons are found by their object name, the button's number.
    history.findChild<QPushButton*>(QString::number(button))->click();
  }
  std::size_t CopyFolders() const {
    const std::string copies = work_ + "/TemporaryFiles/Copies";
    // One entry per fetched copy folder; 0 when the Copies folder does not exist at all.
    return stdfs::exists(copies) ? static_cast<std::size_t>(std::distance(stdfs::directory_iterator(copies), {})) : 0;
  }

  std::unique_ptr<platform::ui::ScriptedNotifier> notifier_;
  std::vector<std::vector<std::string>> launches_;
  std::string plans_;
  CBrannockDoc* doc_ = nullptr;
};

TEST_F(CHistoryDlgTest, EveryVersionIsARowNewestFirstWithItsAuthorAndHolder) {
  std::vector<std::vector<std::string>> rows;
  RunHistory(kText, 3, [&](CHistoryDlg& history) {
    for (int r = 0; r < history.GetList().topLevelItemCount(); ++r) {
      const QTreeWidgetItem& item = *history.GetList().topLevelItem(r);
      // Columns 0, 2 and 5 hold version, author and holder.
      rows.push_back({item.text(0).toStdString(), item.text(2).toStdString(), item.text(5).toStdString()});
    }
    EXPECT_EQ(history.GetList().currentItem(), history.GetList().topLevelItem(0)) << "the newest is highlighted";
    history.Dismiss();
  });
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"3", "ann", "bob"}, {"2", "ann", ""}, {"1", "ann", ""}}));
}

TEST_F(CHistoryDlgTest, TwoTextVersionsAreComparedSideBySideAndTheirCopiesGoWithTheWindow) {
  std::vector<std::vector<std::string>> rows;   // the four cells, then "*" for a marked row
  std::size_t foldersWhileShown = 0;
  RunHistory(kText, 3, [&](CHistoryDlg& history) {
    ModalRunner::QueueDialog(
        [&](QDialog& dialog) {
          const auto* view = dialog.findChild<QTreeWidget*>("1001");
          for (int r = 0; r < view->topLevelItemCount(); ++r) {
            const QTreeWidgetItem& item = *view->topLevelItem(r);
            rows.push_back({item.text(0).toStdString(), item.text(1).toStdString(), item.text(2).toStdString(),
                            item.text(3).toStdString(),
                            item.background(CCompareDlg::kRightText).style() == Qt::NoBrush ? "" : "*"});
          }
          // Measured while the comparison window is open: one folder for each of the two compared
          // versions.
          foldersWhileShown = CopyFolders();
          dialog.reject();
        },
        "CCompareDlg");
    Press(history, {3, 1}, CHistoryDlg::kCompare);
    // The comparison window opens only once both fetched versions have arrived, which needs the
    // passes PumpUntil drives.
    EXPECT_TRUE(PumpUntil([&] { return !rows.empty(); }));
    history.Dismiss();
  });
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "alpha", "1", "alpha", ""},
                                                         {"2", "beta", "2", "BETA", "*"},
                                                         {"3", "gamma", "3", "gamma", ""},
                                                         {"", "", "4", "delta", "*"}}));
  EXPECT_EQ(foldersWhileShown, 2u);
  EXPECT_EQ(CopyFolders(), 0u) << "the compared copies go with the window";
  EXPECT_TRUE(notifier_->Received().empty());
}

TEST_F(CHistoryDlgTest, OtherDocumentsGoToTheCompareProgramOlderFirstAndAMissingLocalCopyIsNamed) {
  {
    platform::CriticalSection::Lock lock(app_->GetProfileLock());
    // Changed under the profile lock; the program's own argument, split off from it, is expected
    // before the documents in the launch.
    app_->GetCurrentUser()->SetCompareProgram("/opt/compare --side-by-side");
  }
  std::size_t foldersWhileOpen = 0;
  std::string local;
  RunHistory(kPicture, 2, [&](CHistoryDlg& history) {
    // Version 1 against a local copy that is not on disk: this gives the one notification naming
    // the missing path.
    Press(history, {1}, CHistoryDlg::kCompareLocal);
    Press(history, {2, 1}, CHistoryDlg::kCompare);
    EXPECT_TRUE(PumpUntil([&] { return !launches_.empty(); }));
    foldersWhileOpen = CopyFolders();
    history.Dismiss();
  });
  const std::string missing = doc_->GetProjectTree().FindProjectByPath(plans_)->GetLocalFolder() + "/" + kPicture;
  ASSERT_EQ(notifier_->Received().size(), 1u);
  EXPECT_EQ(notifier_->Received()[0].text, ComparePlan::kNoLocalCopy + missing);
  EXPECT_EQ(launches_, (std::vector<std::vector<std::string>>{{"/opt/compare", "--side-by-side", kPictures[0], kPictures[1]}}))
      << "the program's own argument, then the older version";
  EXPECT_EQ(foldersWhileOpen, 2u) << "the program's copies stay while the history is open";
  EXPECT_EQ(CopyFolders(), 0u);
}

// A comparison that cannot be made says why, and nothing is left waiting: the next
// one is not refused as "being prepared".
TEST_F(CHistoryDlgTest, AFailedComparisonSaysWhyAndLeavesNothingWaiting) {
  const std::string copies = work_ + "/TemporaryFiles/Copies";
  // Replaces the Copies folder with a plain file of the same name, so no copy folder can be made
  // inside it.
  stdfs::remove_all(copies);
  ASSERT_EQ(folder_.Put("TemporaryFiles/Copies", "not a folder"), copies);
  ASSERT_TRUE(platform::fs::IsFile(copies));
  RunHistory(kText, 3, [&](CHistoryDlg& history) {
    Press(history, {3, 1}, CHistoryDlg::kCompare);
    // Pressed straight after the first failure: had the failed run stayed waiting, this would be
    // refused as under way instead of failing for the same reason.
    Press(history, {2, 1}, CHistoryDlg::kCompare);
  });
  ASSERT_EQ(notifier_->Received().size(), 2u);
  for (const platform::Notification& shown : notifier_->Received()) {
    // rfind from position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(shown.text.rfind(CHistoryDlg::kNoCopyFolder, 0), 0u) << shown.text;
    EXPECT_EQ(shown.icon, platform::NotifyIcon::Warning);
  }
  // The blocking file is left as it was.
  EXPECT_EQ(platform::ScratchFolder::Read(copies), "not a folder");
}

}  // namespace
