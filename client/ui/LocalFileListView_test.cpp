/*
 * Tests LocalFileListView in a library opened by ClientLibraryTest, where the project Alpha exists
 * on the server and in the client's tree, and its local folder holds files and a cached document
 * list. SetUp builds that state in order: it opens the library, creates Alpha on the server,
 * applies the server's encoding of it to the client tree, writes the files and the cache, makes
 * Alpha current, and only then creates, attaches and lists the view. The tests drive the view as a
 * user and the document would: by emitting itemDoubleClicked, sending hints through
 * UpdateAllViews, and calling RunCommand. Dialogs run the scripts queued on ModalRunner, and
 * notices are caught by the ScriptedNotifier.
 */
#include "client/ui/LocalFileListView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <shared_mutex>

#include "client/document/ClientHints.h"
#include "client/library/ServerTreeText.h"
#include "client/rules/LocalAddRules.h"
#include "client/ui/CAddToLibraryDlg.h"
#include "client/ui/CommandIds.h"
#include "client/ui/ExternalLaunch.h"
#include "client/ui/ModalRunner.h"
#include "common/FileHelpers.h"
#include "common/ui/CChooseDirectoryDlg.h"
#include "common/ui/CDirectoryTree.h"
#include "platform/ScratchFolder.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"
#include "server/store/ServerProject.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

using namespace client_test;
// Tree item handles given to Alpha and the root in SetUp, so SetCurrentProject can pick either
// project by handle.
constexpr TreeItem kAlphaItem = 21;
constexpr TreeItem kRootItem = 20;

// A library with the project "Alpha" on both sides, its folder holding files and a
// cached document list naming "a.txt" and "Case.TXT"; Alpha is the current project.
class LocalFileListViewTest : public ClientLibraryTest {
 protected:
  // Counts the MSGID_ADD_DOCUMENTS messages, so the add tests can check how many sends actually
  // went out.
  void RegisterCounters() override { Count(MSGID_ADD_DOCUMENTS, adds_); }
  void SetUp() override {
    ClientLibraryTest::SetUp();
    notifier_ = std::make_unique<platform::ui::ScriptedNotifier>();
    ModalRunner::SetScripted(true);
    RecordingView tree(UpdateHint::kTreeView);  // the first tree reply may predate Alpha
    // The recording view is attached while the library opens, so the first project tree hint
    // cannot pass unseen.
    doc_ = OpenReady("0", [&tree](CBrannockDoc& opened) { opened.GetViews().Attach(tree); });
    ASSERT_NE(doc_, nullptr);
    ASSERT_TRUE(PassUntil([&] { return std::ranges::count(tree.codes, ClientHints::kProjectTree) > 0; }));
    doc_->GetViews().Detach(tree);
    ServerProject created;
    // Alpha is created on the server after the open, so the client tree is given Alpha below from
    // the server's own encoding rather than by waiting for another reply.
    ASSERT_EQ(server_.Document().CreateProject("", "Alpha", "", created, false), 0);
    alpha_ = created.GetInternalName();
    std::string text = ServerTreeText().Node("Root", "Root", 1).Text();
    {
      // The server's project tree is read under its latch, held shared only while the first
      // project is encoded.
      std::shared_lock latch(server_.Document().GetProjectTreeLatch());
      text += server_.Document().GetProjects().GetAt(0)->Encode("");
    }
    ASSERT_TRUE(doc_->GetProjectTree().ApplyServerTree(text));
    ProjectNode& alpha = *doc_->GetProjectTree().FindProjectByPath(alpha_);
    // Each file holds its own name as content, so a.txt is 5 bytes long, which the first test
    // expects to see in the size column.
    folder_ = alpha.GetLocalFolder();
    ASSERT_TRUE(CreateFolderPath(folder_));
    for (const char* name : {"a.txt", "case.txt", "new.txt"}) std::ofstream(folder_ + "/" + name) << name;
    std::filesystem::create_directory(folder_ + "/sub");
    alpha.MakeCacheFileName();
    ProjectDocumentList cached;
    // The cache names "Case.TXT" while the disk has "case.txt", so the view must compare member
    // names with case for case.txt to show no status.
    for (const char* name : {"a.txt", "Case.TXT"}) {
      DocumentVersionEntry entry;
      entry.SetName(name);
      cached.Add(entry);
    }
    cached.GetAt(0)->SetCheckedOutTo(doc_->GetUserText());   // a.txt is the user's working copy
    ASSERT_TRUE(cached.WriteFile(DocumentListCache::ListFilePath(doc_->GetLibraryFolder(), alpha.GetCacheFilePath())));
    doc_->GetProjectTree().SetTreeItem(doc_->GetProjectTree().GetRoot(), kRootItem);
    doc_->GetProjectTree().SetTreeItem(alpha, kAlphaItem);
    // Alpha becomes the current project, which is where the add tests send their files.
    doc_->SetCurrentProject(kAlphaItem);
    view_ = new LocalFileListView(*doc_, &window_);
    // The view is attached before OnInitialUpdate, so hints sent while it lists already reach it;
    // its parent window_ is where the tests read the title.
    doc_->GetViews().Attach(*view_);
    view_->OnInitialUpdate();
    view_->ShowFolder(folder_);
  }
  void TearDown() override {
    // The view is detached and deleted before the base TearDown closes the library, so the
    // document never keeps a view that is gone.
    if (doc_ != nullptr && view_ != nullptr) doc_->GetViews().Detach(*view_);
    delete view_;
    ModalRunner::SetScripted(false);
    notifier_.reset();
    ClientLibraryTest::TearDown();
  }

  // Gives nullptr when no row has exactly this name in column 0; the tests use that to see whether
  // a row has gone or has yet to show.
  QTreeWidgetItem* Row(const QString& name) {
    const QList<QTreeWidgetItem*> found = view_->findItems(name, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.front();
  }
  void Select(const std::vector<QString>& names) {
    view_->clearSelection();
    // Every name must be a row shown now, because Row's result is used without a check.
    for (const QString& name : names) Row(name)->setSelected(true);
  }
  void Hint(int code) {
    const UpdateHint hint(UpdateHint::kLocalFileListView);
    doc_->GetViews().UpdateAllViews(code, &hint);
  }
  bool Enabled() { return view_->QueryCommand(CommandIds::kAddToLibrary).enabled; }
  // Queues the folder chooser's script: it checks the derive box and picks `path`.
  void QueueChooser(const std::string& path) {
    // The script checks whether the chooser's derive box is shown checked but disabled, then picks
    // the path and accepts the dialog.
    ModalRunner::QueueDialog([this, path](QDialog& shown) {
      auto* derive = shown.findChild<QCheckBox*>();
      deriveShown_ = derive != nullptr && derive->isChecked() && !derive->isEnabled();
      auto* tree = shown.findChild<CDirectoryTree*>();
      tree->DisplayPath(path);
      // PathChanged is emitted by hand, so the dialog takes up the displayed path as it would
      // after a user's click.
      emit tree->PathChanged();
      shown.accept();
    });
  }

  std::unique_ptr<platform::ui::ScriptedNotifier> notifier_;
  std::atomic<int> adds_{0};
  CBrannockDoc* doc_ = nullptr;
  QWidget window_;
  LocalFileListView* view_ = nullptr;
  std::string alpha_;
  std::string folder_;
  bool deriveShown_ = false;
};

// The columns read here are 0 for the name, 3 for the check out status, 4 for the size and 5 for
// project membership.
TEST_F(LocalFileListViewTest, ShowsMembersWithCaseAndWalksTheDisk) {
  // The two navigation rows come before the entries of the folder.
  EXPECT_EQ(view_->topLevelItem(0)->text(0), "Choose Directory");
  EXPECT_EQ(view_->topLevelItem(1)->text(0), "Up to Parent Directory");
  EXPECT_EQ(Row("a.txt")->text(5), "Project Member");
  EXPECT_EQ(Row("case.txt")->text(5), "") << "names of members compare with case";
  EXPECT_EQ(Row("a.txt")->text(4), "5 Bytes");
  EXPECT_EQ(Row("a.txt")->text(3), "Checked Out") << "a document the user holds checked out";
  EXPECT_EQ(Row("new.txt")->text(3), "");
  // The program's own copy of the library is not named in the title.
  EXPECT_EQ(window_.windowTitle().toStdString(), doc_->GetDisplayName());
  EXPECT_EQ(doc_->GetShownLocalFolder(), folder_);

  // Going up lists the parent, where Alpha's own folder shows as a member because it is mapped to
  // the project.
  emit view_->itemDoubleClicked(Row("Up to Parent Directory"), 0);
  const std::string parent = *LocalFolderListing::ParentOf(folder_);
  EXPECT_EQ(view_->GetFolder(), parent);
  EXPECT_EQ(Row("Alpha")->text(5), "Project Member") << "a folder mapped to a project";
  emit view_->itemDoubleClicked(Row("Alpha"), 0);
  EXPECT_EQ(view_->GetFolder(), folder_);
  std::vector<std::string> opened;
  // The handler records the launch and returns false, so the view has to tell the user with
  // kNotOpened followed by the file's path.
  ExternalLaunch::SetHandlerForTesting([&](const std::string& program, const std::vector<std::string>& arguments) {
    opened.push_back(program + arguments.front());
    return false;   // no application for it: the user is told
  });
  const std::size_t told = notifier_->Received().size();
  emit view_->itemDoubleClicked(Row("a.txt"), 0);
  ExternalLaunch::SetHandlerForTesting(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{folder_ + "/a.txt"}) << "a file opens with the desktop's application";
  ASSERT_EQ(notifier_->Received().size(), told + 1);
  EXPECT_EQ(notifier_->Received().back().text, ExternalLaunch::kNotOpened + folder_ + "/a.txt");

  platform::ScratchFolder elsewhere;
  QueueChooser(elsewhere.Path());
  emit view_->itemDoubleClicked(Row("Choose Directory"), 0);
  EXPECT_TRUE(deriveShown_);
  EXPECT_EQ(view_->GetFolder(), elsewhere.Path());
  // A folder that is not the program's copy of the library is added to the title after " - ".
  EXPECT_EQ(window_.windowTitle().toStdString(), doc_->GetDisplayName() + " - " + elsewhere.Path());
  // The document's "choose a folder" hint: the local selection goes with the old folder.
  Select({"Up to Parent Directory"});
  doc_->SetLocalSelection(true);
  QueueChooser(folder_);
  Hint(ClientHints::kChooseLocalFolder);
  EXPECT_EQ(view_->GetFolder(), folder_);
  EXPECT_FALSE(doc_->HasLocalSelection());
}

TEST_F(LocalFileListViewTest, RefreshKeepsTheSelectionOfNamesStillThere) {
  Select({"a.txt", "new.txt"});
  std::filesystem::remove(folder_ + "/new.txt");
  std::ofstream(folder_ + "/later.txt") << "l";
  Hint(ClientHints::kDocumentList);
  ASSERT_NE(Row("later.txt"), nullptr);
  std::vector<QString> selected;
  for (const QTreeWidgetItem* item : view_->selectedItems()) selected.push_back(item->text(0));
  EXPECT_EQ(selected, std::vector<QString>{"a.txt"});
}

// A folder made on disk shows at once by a new tree (what F5 brings) and by choosing
// the project again, and by itself once the event loop has seen the change.
TEST_F(LocalFileListViewTest, TheListFollowsItsFolder) {
  struct Case {
    const char* made;
    std::function<void()> ask;   // null: nothing is asked
  };
  const std::vector<Case> cases = {
      {"refreshed", [this] { Hint(ClientHints::kProjectTree); }},
      {"chosen", [this] { doc_->SetCurrentProject(kAlphaItem); }},
      {"watched", nullptr},
  };
  // Each case makes a new folder, then asks for it or waits up to ten seconds for the watcher and
  // the relist timer to show it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    ASSERT_TRUE(std::filesystem::create_directory(folder_ + "/" + c.made));
    if (c.ask) {
      c.ask();
      EXPECT_NE(Row(c.made), nullptr);
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return Row(c.made) != nullptr; }, 10000));
    }
  }
  // A file whose content alone changes shows its new size.
  const auto write = [&](const std::string& content) { std::ofstream(folder_ + "/grows.txt") << content; };
  // The file is written twice, with 1 byte and then 5000 bytes. Its size column can only change
  // because the watcher also watches files, since a change of content alone touches no folder.
  write("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Row("grows.txt") != nullptr; }, 10000));
  const QString before = Row("grows.txt")->text(4);
  write(std::string(5000, 'x'));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Row("grows.txt") != nullptr && Row("grows.txt")->text(4) != before; }, 10000))
      << before.toStdString();
}

TEST_F(LocalFileListViewTest, AddIsEnabledForRealRowsOutsidePublicationsOnly) {
  // Navigation rows alone enable nothing. One real row such as sub enables Add and marks the
  // document's local selection, and a publication being prepared disables Add again.
  Select({"Choose Directory", "Up to Parent Directory"});
  EXPECT_FALSE(Enabled() || doc_->HasLocalSelection());
  Select({"Up to Parent Directory", "sub"});
  EXPECT_TRUE(Enabled() && doc_->HasLocalSelection());
  doc_->SetPreparingPublication(true);
  EXPECT_FALSE(Enabled());
  Hint(ClientHints::kAddSelectedLocalFiles);
  EXPECT_TRUE(ModalRunner::Shown().empty()) << "no dialog while a publication is prepared";
  doc_->SetPreparingPublication(false);
}

TEST_F(LocalFileListViewTest, FilesOfTheCurrentProjectGoWithCommentsOnlyAndAllOrNothing) {
  std::ofstream(folder_ + "/huge.bin");
  // huge.bin is grown to 2 GiB without writing its content.
  std::filesystem::resize_file(folder_ + "/huge.bin", 0x80000000ull);  // 2 GiB cannot be sent
  view_->FillList();
  // Accepts the comments dialog through a button the script finds by its object name.
  const auto comment = [](QDialog& shown) { shown.findChild<QPushButton*>("1070")->click(); };
  // The first selection contains huge.bin, so the whole selection is refused and new.txt is not
  // sent. In the second, a.txt is already a document, so only new.txt goes out, which makes one
  // add message in all.
  for (const std::vector<QString>& selected : {std::vector<QString>{"new.txt", "huge.bin"}, {"a.txt", "new.txt"}}) {
    Select(selected);
    ModalRunner::QueueDialog(comment, "CCommentsDlg");
    view_->RunCommand(CommandIds::kAddToLibrary);
  }
  ASSERT_EQ(notifier_->Received().size(), 1u);
  EXPECT_EQ(notifier_->Received()[0].text, LocalAddRules::kSendFailed);
  // A file sent to the library turns read-only on disk, and that is how the test sees that the
  // send has finished.
  ASSERT_TRUE(PassUntil([&] { return platform::fs::IsReadOnly(folder_ + "/new.txt"); }));
  EXPECT_EQ(adds_, 1);
  EXPECT_FALSE(platform::fs::IsReadOnly(folder_ + "/a.txt")) << "a known document is not sent again";
  EXPECT_EQ(ModalRunner::Shown(), std::vector<std::string>(2, "CCommentsDlg"));
}

// With the root current, a loose file cannot be added: the refusal notice comes and no dialog
// opens.
TEST_F(LocalFileListViewTest, FilesForTheRootAreRefused) {
  doc_->SetCurrentProject(kRootItem);
  view_->ShowFolder(doc_->GetProjectTree().GetRoot().GetLocalFolder());
  std::ofstream(view_->GetFolder() + "/loose.txt") << "x";
  view_->FillList();
  Select({"loose.txt"});
  view_->RunCommand(CommandIds::kAddToLibrary);
  ASSERT_EQ(notifier_->Received().size(), 1u);
  EXPECT_EQ(notifier_->Received()[0].text, LocalAddRules::kRootRefusal);
  EXPECT_TRUE(ModalRunner::Shown().empty());
}

// The selection mixes a known file, a new file and a folder that has a file of its own, so it has
// to go through the add dialog.
TEST_F(LocalFileListViewTest, FoldersAndNewFilesGoThroughTheDialogIntoTheChosenParent) {
  std::ofstream(folder_ + "/sub/inner.txt") << "inner";
  Select({"a.txt", "new.txt", "sub"});
  std::string preset;
  ModalRunner::QueueDialog(
      [&](QDialog& shown) {
        preset = shown.findChild<QTreeWidget*>("1004")->currentItem()->text(0).toStdString();
        shown.findChild<QPlainTextEdit*>("1066")->setPlainText("tree");
        // Both types are added with the same button, one after the other, before the dialog is
        // accepted.
        for (int type : {0, 2}) {  // "All folders", "All documents"
          shown.findChild<QComboBox*>("1005")->setCurrentIndex(type);
          shown.findChild<QPushButton*>("1008")->click();
        }
        shown.accept();
      },
      "CAddToLibraryDlg");
  view_->RunCommand(CommandIds::kAddToLibrary);
  // The dialog offers the current project as the parent.
  EXPECT_EQ(preset, "Alpha");
  EXPECT_EQ(doc_->GetBatches().size(), 1u);
  // One batch is queued for the folder. It has drained when two add messages have gone out, one
  // for new.txt and one for sub/inner.txt, while a.txt stays writable because it is not sent.
  ASSERT_TRUE(PassUntil([&] { return doc_->GetBatches().empty() && adds_ == 2; }));
  ASSERT_TRUE(PassUntil([&] { return platform::fs::IsReadOnly(folder_ + "/sub/inner.txt"); }));
  EXPECT_TRUE(platform::fs::IsReadOnly(folder_ + "/new.txt"));
  EXPECT_FALSE(platform::fs::IsReadOnly(folder_ + "/a.txt"));
  std::shared_lock latch(server_.Document().GetProjectTreeLatch());
  const ServerProject& alpha = *server_.Document().GetProjects().GetAt(0);
  // On the server the folder becomes Alpha's only subproject, named after it.
  ASSERT_EQ(alpha.GetSubProjects().GetSize(), 1);
  EXPECT_EQ(alpha.GetSubProjects().GetAt(0)->GetName(), "sub");
}

}  // namespace
