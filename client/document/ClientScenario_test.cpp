// Whole rounds of the headless client against a running server: a user's working
// day on one library, the project tree as the server sends it before and after the
// library changed, and one client holding two libraries of two servers at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "client/document/FilePlacement.h"
#include "common/FileHelpers.h"
#include "common/MessageIds.h"
#include "platform/fs.h"
#include "server/store/FileStatistics.h"
#include "server/store/ProjectFileList.h"
#include "server/store/ServerProject.h"
#include "server/store/StoreFilePaths.h"
#include "testsupport/ClientLibraryTest.h"

namespace {

using namespace client_test;
namespace fs = platform::fs;
using platform::ScratchFolder;

// Fixture on top of ClientLibraryTest with helpers that build projects and documents directly in
// the server's store, and helpers that read back both the store and the client's project tree, so
// that each test can compare the two after the client has worked.
class ClientScenarioTest : public ClientLibraryTest {
 protected:
  CWexmoorDoc& Store() { return server_.Document(); }
  // An empty `parent` puts the project at the top level. A failed create is only an EXPECT
  // failure, so the test goes on. The returned internal name is the index name that the client's
  // tree lookups use.
  std::string CreateProject(const std::string& parent, const std::string& name) {
    ServerProject created;
    EXPECT_EQ(Store().CreateProject(parent, name, "", created, false), 0) << name;
    return created.GetInternalName();
  }
  // Version 1 of a new document; its internal file name.
  std::string AddDocument(const std::string& project, const std::string& name, const std::string& content) {
    // The store takes a new document as a received file path plus its byte count, so the content
    // is first put into the scratch folder.
    const std::string received = folder_.Put("received", content);
    FileStatistics added;
    EXPECT_EQ(Store().AddDocument(name, project, "ann", "", received, static_cast<int>(content.size()), added), 0);
    return added.GetInternalFileName();
  }
  // Every project of the store as "parent name/name", with its documents as
  // "project path:document name".
  std::set<std::string> StoreContents() {
    std::set<std::string> contents;
    // The shared lock is held for the whole recursive walk, so the server cannot change the tree
    // while it is being read.
    std::shared_lock latch(Store().GetProjectTreeLatch());
    // A std::function is used so that the lambda can call itself; it captures `walk` by reference.
    const std::function<void(PointerArray<ServerProject>&, const std::string&)> walk =
        [&](PointerArray<ServerProject>& level, const std::string& above) {
          for (int i = 0; i < level.GetSize(); ++i) {
            ServerProject& project = *level.GetAt(i);
            // Paths are built from display names rather than internal names, so a renamed project
            // shows up under its new name, for example "Top/Uno".
            const std::string path = above + project.GetName();
            contents.insert(path);
            StringList names;
            // The document names come from the project's file list as stored on disk, not from the
            // client.
            StoreList(project.GetInternalName()).GetKeys(names);
            for (int n = 0; n < names.GetSize(); ++n) contents.insert(path + ":" + names.GetAt(n));
            walk(project.GetSubProjects(), path + "/");
          }
        };
    walk(Store().GetProjects(), "");
    return contents;
  }
  ProjectFileList StoreList(const std::string& project) {
    // The list lives in the project's own folder, which is passed to ProjectFileListPath with a
    // trailing slash.
    return ProjectFileList(ProjectFileListPath(Store().GetProjectFolderPath(project) + "/", project));
  }
  // The stored file of the document's latest version, read; "<none>" when there is none.
  std::string StoredVersion(const std::string& project, const std::string& name, int* version = nullptr) {
    const std::string folder = Store().GetProjectFolderPath(project) + "/";
    const std::string internal = StoreList(project).Lookup(name);
    FileStatistics statistics;
    int line = 0;
    if (internal.empty() || statistics.Load(StatisticsPath(folder, internal), line) != 0) return "<none>";
    if (version != nullptr) *version = statistics.GetVersion();
    const std::string path = Store().GetVersionFilePath(statistics);
    return path.empty() ? "<none>" : ScratchFolder::Read(path);
  }
  std::string LocalFolder(CBrannockDoc& document, const std::string& project) {
    // An empty string means the client's tree does not hold the project.
    const ProjectNode* node = document.GetProjectTree().FindProjectByPath(project);
    return node != nullptr ? node->GetLocalFolder() : std::string();
  }
  std::string NodeName(CBrannockDoc& document, const std::string& project) {
    const ProjectNode* node = document.GetProjectTree().FindProjectByPath(project);
    return node != nullptr ? node->GetName() : std::string("<none>");
  }
  // In the batches below, kind 1 is a retrieval, 2 a folder's project and 3 its documents. The
  // prerequisite is the batch position of the step that must come first.
  static Instruction Make(std::int32_t kind, std::int32_t prerequisite, const std::string& indexName,
                          const std::string& name, const std::string& source, const std::string& target) {
    Instruction instruction;
    instruction.SetKind(kind);
    instruction.SetPrerequisite(prerequisite);
    instruction.SetIndexName(indexName);
    instruction.SetName(name);
    instruction.SetSourceFolder(source);
    instruction.SetTargetFolder(target);
    return instruction;
  }
  static void Write(const std::string& path, const std::string& content) {
    // Retrieved copies are read-only, so the mark is cleared before the stream truncates the file
    // and writes the content.
    fs::SetReadOnly(path, false);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
};

// One connection runs retrievals, check-out and check-in, a forced get, a folder-tree add with
// rules, deletes and renames. Afterwards the store's tree, the stored versions and the local
// copies must all agree.
TEST_F(ClientScenarioTest, AWorkingDayOnOneLibraryLeavesStoreAndFoldersInStep) {
  const std::string top = CreateProject("", "Top");
  const std::string one = CreateProject(top, "One");
  const std::string two = CreateProject(top, "Two");
  const std::string others = CreateProject("", "Others");
  const std::string plan = AddDocument(top, "plan.txt", "plan 1");
  const std::string notes = AddDocument(top, "notes.txt", "notes 1");
  AddDocument(one, "one.txt", "one 1");
  AddDocument(two, "two.txt", "two 1");
  FileStatistics reference;
  // Others now references version 1 of Top's plan.txt. Because of this reference, deleting
  // plan.txt later is refused and the server's report names Others.
  ASSERT_EQ(Store().AddReference("plan.txt", others, "", top, 1, reference, false, false), 0);

  const std::string backups = work_ + "/Backups";
  {
    platform::CriticalSection::Lock lock(app_->GetProfileLock());
    app_->GetCurrentUser()->SetBackupRoot(backups);
  }
  CBrannockDoc* doc = OpenReady("0");
  ASSERT_NE(doc, nullptr);
  std::vector<std::string> boxes;
  // The hook collects information boxes so the test can check that the deletes and renames raise
  // none.
  doc->SetInformationHook([&](const std::string& text) { boxes.push_back(text); });
  // Two is the last project created, so waiting for it means the client's tree holds every project
  // before their local folders are read.
  ASSERT_TRUE(PassUntil([&] { return doc->GetProjectTree().FindProjectByPath(two) != nullptr; }));
  const std::string topFolder = LocalFolder(*doc, top);
  const std::string oneFolder = LocalFolder(*doc, one);
  // A sub-project's local folder is its parent's folder plus its own display name.
  ASSERT_EQ(oneFolder, topFolder + "/One");

  // The project with its sub-projects, one retrieval each, as read-only copies.
  InstructionBatch get;
  for (const std::string& project : {top, one, two}) {
    // Each retrieval names only the project and its local folder as target; name and source stay
    // empty.
    get.AddInstruction(Make(1, 0, project, "", "", LocalFolder(*doc, project)));
  }
  ASSERT_TRUE(doc->QueueBatch(get, {0, false}));
  // The batch is finished when the queue is empty. The 20-second limit is wider than PassUntil's
  // default.
  ASSERT_TRUE(PassUntil([&] { return doc->GetBatches().empty(); }, seconds(20)));
  EXPECT_TRUE(doc->GetLastOutcome());
  EXPECT_EQ(ScratchFolder::Read(LocalFolder(*doc, two) + "/two.txt"), "two 1");

  // Check out, edit, check in.
  const std::string planCopy = topFolder + "/plan.txt";
  ASSERT_TRUE(doc->SendCheckOutDocuments(OneDocument(top, "plan.txt", plan, 1), false, false, 0));
  // The copy turning writable is how the test sees that the check-out reached the disk.
  ASSERT_TRUE(PassUntil([&] { return !fs::IsReadOnly(planCopy); }));
  Write(planCopy, "plan 2");
  ASSERT_TRUE(doc->SendCheckInDocuments(OneDocument(top, "plan.txt", plan, 1), 1));
  ASSERT_TRUE(PassUntil([&] { return fs::IsReadOnly(planCopy); }));

  // Mode 3 over an edited copy: the server's version comes in, the edit goes to the backup.
  Write(planCopy, "my edit");
  // Check-in made version 2, which is now what the client lists.
  ASSERT_TRUE(doc->SendGetDocuments(OneDocument(top, "plan.txt", plan, 2), 3));
  ASSERT_TRUE(PassUntil([&] { return ScratchFolder::Read(planCopy) == "plan 2"; }));
  // The backup path uses the display name "Top", not the internal name.
  EXPECT_EQ(ScratchFolder::Read(backups + "/" + library_ + "/Top/plan.txt"), "my edit");

  // A folder tree inside the project's folder, added with rules: each folder's
  // project, its documents, then its sub-folders.
  const std::string src = topFolder + "/Src";
  ASSERT_TRUE(CreateFolderPath(src + "/sub"));
  Write(src + "/a.txt", "alpha");
  Write(src + "/skip.log", "log");
  Write(src + "/sub/c.txt", "gamma");
  InstructionBatch tree;
  // A fresh batch already holds instruction 0. Giving it Top's index name makes it the parent of
  // the tree.
  tree.GetInstruction(0)->SetIndexName(top);
  // Traced by position: 1 creates Src after 0 (Top), 2 adds Src's documents after 1, 3 creates sub
  // after 1, and 4 adds sub's documents after 3.
  for (const Instruction& step : {Make(2, 0, "", "Src", src, src), Make(3, 1, "", "Src", src, src),
                                  Make(2, 1, "", "sub", src + "/sub", src + "/sub"),
                                  Make(3, 3, "", "sub", src + "/sub", src + "/sub")}) {
    tree.AddInstruction(step);
  }
  // All documents are included except those matching *.log, so skip.log is neither added nor made
  // read-only (checked at the end).
  tree.GetRuleSet().AddInclusion(FolderRule::kAllDocuments, "");
  tree.GetRuleSet().AddExclusion(FolderRule::kNoDocumentsNamed, "*.log");
  tree.SetComments("tree");
  ASSERT_TRUE(doc->QueueBatch(tree));
  ASSERT_TRUE(PassUntil([&] { return doc->GetBatches().empty(); }, seconds(20)));
  EXPECT_TRUE(doc->GetLastOutcome());
  // c.txt, in the last folder, turning read-only shows that the added copies were marked.
  ASSERT_TRUE(PassUntil([&] { return fs::IsReadOnly(src + "/sub/c.txt"); }));

  // A referenced document stays, with the server's report shown as a warning; a project goes.
  boxes.clear();
  // The refusal report reaches Shown(), not the information hook, so its growth is what the test
  // waits for.
  const std::size_t shownBefore = Shown().size();
  ASSERT_TRUE(doc->SendDeleteDocuments(OneDocument(top, "plan.txt", plan, 2)));
  ASSERT_TRUE(PassUntil([&] { return Shown().size() > shownBefore; }));
  EXPECT_NE(Shown().back().find("Others"), std::string::npos) << Shown().back();
  // The first argument is the parent and the second is the project that goes.
  ASSERT_TRUE(doc->SendDeleteProject(top, two));
  ASSERT_TRUE(PassUntil([&] { return doc->GetProjectTree().FindProjectByPath(two) == nullptr; }));

  // Renamed on both sides; a renamed project keeps its local folder.
  ASSERT_TRUE(doc->SendRenameProject(one, "Uno"));
  ASSERT_TRUE(PassUntil([&] { return NodeName(*doc, one) == "Uno"; }));
  EXPECT_EQ(LocalFolder(*doc, one), oneFolder);
  // Only the stored name changes. The local copy keeps the name notes.txt, as the loop below
  // expects.
  ASSERT_TRUE(doc->SendRenameDocument(top, notes, "notes.txt", "memo.txt"));
  ASSERT_TRUE(PassUntil([&] { return StoreList(top).Contains("memo.txt"); }));
  EXPECT_TRUE(boxes.empty());

  // Two is gone, plan.txt stays in Top because the delete was refused, notes became memo, One
  // became Uno, and the Src tree came in without skip.log.
  EXPECT_EQ(StoreContents(),
            (std::set<std::string>{"Others", "Others:plan.txt", "Top", "Top:memo.txt", "Top:plan.txt", "Top/Src",
                                   "Top/Src:a.txt", "Top/Src/sub", "Top/Src/sub:c.txt", "Top/Uno",
                                   "Top/Uno:one.txt"}));
  int planVersion = 0;
  // The mode-3 get made no new version, so the store still holds check-in's version 2.
  EXPECT_EQ(StoredVersion(top, "plan.txt", &planVersion), "plan 2");
  EXPECT_EQ(planVersion, 2);
  // Src's internal name is assigned by the server, so it is found through its local folder.
  const ProjectNode* srcNode = doc->GetProjectTree().FindProjectByLocalFolder(src);
  ASSERT_NE(srcNode, nullptr);
  const std::string srcProject = srcNode->GetIndexName();
  struct Copy {
    std::string path, project, name;
  };
  // Each local copy must match its document's latest stored version and be read-only; notes.txt is
  // compared with the renamed memo.txt.
  for (const Copy& copy : {Copy{planCopy, top, "plan.txt"}, Copy{topFolder + "/notes.txt", top, "memo.txt"},
                           Copy{oneFolder + "/one.txt", one, "one.txt"}, Copy{src + "/a.txt", srcProject, "a.txt"}}) {
    EXPECT_EQ(ScratchFolder::Read(copy.path), StoredVersion(copy.project, copy.name)) << copy.path;
    EXPECT_TRUE(fs::IsReadOnly(copy.path)) << copy.path;
  }
  EXPECT_FALSE(fs::IsReadOnly(src + "/skip.log"));
  // No temporary file of the transfers may be left behind.
  EXPECT_EQ(TemporaryFilesLeft(), std::vector<std::string>{});
}

// Checks that the first tree, including edition and supplement comments with a newline and quotes,
// decodes whole. Then, after server-side changes, a requested fresh tree keeps a hand-made local
// mapping keyed by index name and derives its descendants' folders from it.
TEST_F(ClientScenarioTest, ServerTreeDecodesWholeAndAFreshOneKeepsLocalFoldersByIndexName) {
  const std::string top = CreateProject("", "Top");
  const std::string child = CreateProject(top, "Child");
  const std::string gone = CreateProject("", "Gone");
  ServerProject edition;
  ASSERT_EQ(Store().CreateEdition("", "Ed", "", "ann", "edition notes", edition), 0);
  ServerProject supplement;
  ASSERT_EQ(Store().CreateSupplement(edition.GetInternalName(), "Sup", "", "ann", "first line\nsecond \"line\"",
                                     supplement),
            0);

  CBrannockDoc* doc = OpenReady("0");
  ASSERT_NE(doc, nullptr);
  ProjectTree& tree = doc->GetProjectTree();
  ASSERT_TRUE(PassUntil([&] { return tree.FindProjectByPath(supplement.GetInternalName()) != nullptr; }));
  // Top, Gone and Ed sit at the root; the supplement hangs under the edition.
  EXPECT_EQ(tree.GetRoot().GetChildCount(), 3);
  ASSERT_NE(tree.FindProjectByPath(child), nullptr);
  EXPECT_EQ(ProjectTree::GetParentIndexName(tree.GetRoot(), child), top);
  const ProjectNode* shownEdition = tree.FindProjectByPath(edition.GetInternalName());
  ASSERT_NE(shownEdition, nullptr);
  EXPECT_TRUE(shownEdition->IsEdition());
  EXPECT_EQ(shownEdition->GetName(), edition.GetName());
  EXPECT_EQ(shownEdition->GetEdition().GetComments(), "edition notes");
  const ProjectNode* shownSupplement = tree.FindProjectByPath(supplement.GetInternalName());
  EXPECT_TRUE(shownSupplement->IsSupplement());
  EXPECT_EQ(shownSupplement->GetSupplement().GetComments(), "first line\nsecond \"line\"");
  EXPECT_EQ(shownSupplement->GetSupplement().GetEditionInternalName(), edition.GetInternalName());
  EXPECT_EQ(ProjectTree::GetParentIndexName(tree.GetRoot(), supplement.GetInternalName()), edition.GetInternalName());

  // Mapped by hand; then the server renames it, adds below it and drops another.
  const std::string mapped = folder_ / "elsewhere";
  // The folder is mapped by hand on the client only; the server knows nothing of it.
  tree.FindProjectByPath(top)->SetLocalFolder(mapped, true);
  ASSERT_EQ(Store().RenameProject(top, "Renamed"), 0);
  const std::string grandchild = CreateProject(child, "Grand");
  StringList report;
  ASSERT_EQ(Store().DeleteProject(gone, "", report), 0);
  // Waiting for the grandchild, which is new on the server, shows that the fresh tree has arrived.
  doc->RequestProjectTree(true);
  ASSERT_TRUE(PassUntil([&] { return tree.FindProjectByPath(grandchild) != nullptr; }));
  EXPECT_EQ(NodeName(*doc, top), "Renamed");
  EXPECT_EQ(LocalFolder(*doc, top), mapped);
  // Descendants take their folders from the mapped parent, not from a default location.
  EXPECT_EQ(LocalFolder(*doc, child), mapped + "/Child");
  EXPECT_EQ(LocalFolder(*doc, grandchild), mapped + "/Child/Grand");
  EXPECT_EQ(tree.FindProjectByPath(gone), nullptr);
  // Only Top and Ed remain at the root after Gone was deleted.
  EXPECT_EQ(tree.GetRoot().GetChildCount(), 2);
  EXPECT_EQ(tree.FindProjectByPath(supplement.GetInternalName())->GetSupplement().GetComments(),
            "first line\nsecond \"line\"");
}

// A second library, whose first account "bob" has ann's user number, served by a
// child process (a process holds one server document). The child is forked before
// the fixture's own server starts, while this process runs no other thread, and
// serves until the test ends.
class TwoLibrariesTest : public ClientScenarioTest {
 protected:
  // The child sets this name on its server; SetUp checks that connection 1 reports it.
  static constexpr const char* kSecondLibrary = "Second Library";

  void SetUp() override {
    // `ready` carries one byte from child to parent; `stop` is never written, and the parent
    // closing its end tells the child to stop.
    int ready[2];
    int stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    child_ = fork();
    // The child never returns from ServeSecondLibrary, so only the parent goes past this branch.
    if (child_ == 0) {
      close(ready[0]);
      close(stop[1]);
      ServeSecondLibrary(ready[1], stop[0]);
    }
    // The parent closes the ends it does not use. This way its read sees end-of-file if the child
    // dies, and the child sees end-of-file once `stop_` is closed.
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    ASSERT_GT(child_, 0);
    // The parent waits at most 20000 ms for the child's one-byte answer; anything other than '1'
    // fails the setup.
    pollfd answer{ready[0], POLLIN, 0};
    char started = '0';
    const bool answered = poll(&answer, 1, 20000) == 1 && read(ready[0], &started, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(answered && started == '1') << "the second library did not start";
    // The fixture's own server starts only now, after the fork.
    ASSERT_NO_FATAL_FAILURE(ClientScenarioTest::SetUp());
    // The child wrote bob's certificate into `folder_`; importing it adds the second library as
    // connection 1.
    ASSERT_EQ(app_->ImportCertificate(folder_ / "bob.wxc"), CertificateImport::Result::Imported);
    ASSERT_EQ(Connection(1).GetName(), kSecondLibrary);
    ASSERT_EQ(Connection(1).GetUserNumber(), Connection(0).GetUserNumber());   // each server's first account
    // Messages shown during setup are cleared, so the test's final check sees only its own.
    std::lock_guard lock(shownMutex_);
    shown_.clear();
  }
  void TearDown() override {
    // The client closes first; then the server in the child is told to stop.
    ClientScenarioTest::TearDown();
    if (stop_ >= 0) close(stop_);   // the child's end-of-file: it stops its server
    // There is no child to reap if the fork failed.
    if (child_ <= 0) return;
    int status = 0;
    // The child is polled without blocking for up to 15 seconds; if it has not exited, it is
    // killed and reaped so that no process outlives the test.
    if (!WaitUntil([&] { return waitpid(child_, &status, WNOHANG) == child_; }, seconds(15))) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
      ADD_FAILURE() << "the second library did not stop";
    }
  }

 private:
  // The child: starts the server, adds bob, writes his certificate, answers '1' (or '0'),
  // serves until the parent closes `stop`, stops the server and leaves.
  [[noreturn]] void ServeSecondLibrary(int ready, int stop) {
    // The default '0' is sent if the server fails to start, bob cannot be added, or his
    // certificate cannot be written.
    char started = '0';
    {
      // The scope makes the server's destructor run before _exit.
      TestServer second;
      if (second.Start()) {
        second.Document().GetSettings().SetLibraryName(kSecondLibrary);
        const std::optional<UserAccount> bob = second.AddUser("bob", "other");
        if (bob.has_value() && second.WriteCertificate(bob->GetId(), folder_ / "bob.wxc")) {
          started = '1';
        }
      }
      // The child reads until the parent closes its end (read returns 0) or a read fails.
      if (write(ready, &started, 1) == 1 && started == '1') {
        char ignored = 0;
        while (read(stop, &ignored, 1) > 0) {
        }
      }
    }
    // _exit leaves without running the inherited copy's atexit handlers, static destructors or
    // stdio flushes.
    _exit(0);
  }

  pid_t child_ = -1;
  int stop_ = -1;
};

// Two rounds of opening both libraries side by side with the same user number check that each
// logon gets a fresh code, kept per library, and that reopening logs on again.
TEST_F(TwoLibrariesTest, UserOneOfEachLogsOnSideBySideAndAgainAfterBothReopen) {
  // The codes of the previous round; they are empty in round 0.
  std::string codes[2];
  for (int round = 0; round < 2; ++round) {
    CBrannockDoc* first = OpenReady("0");
    CBrannockDoc* second = OpenReady("1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    // The lock-out trap is on: a logon with the other library's code would lock the account.
    ASSERT_TRUE(PassUntil([&] { return first->IsReady() && second->IsReady(); })) << "round " << round;
    EXPECT_EQ(first->GetDisplayName(), library_ + CBrannockDoc::kDisplayNameSuffix);
    EXPECT_EQ(second->GetDisplayName(), std::string(kSecondLibrary) + CBrannockDoc::kDisplayNameSuffix);
    // The client's code for the first library is the one the server stored for ann.
    EXPECT_EQ(Connection(0).GetLogonCode(), server_.StoredUser(ann_.GetId())->GetLogonCode());
    // Each logon hands out a new code, kept in the profile of its own library only.
    EXPECT_NE(Connection(0).GetLogonCode(), codes[0]);
    EXPECT_NE(Connection(1).GetLogonCode(), codes[1]);
    // The two libraries hand out their codes independently.
    EXPECT_NE(Connection(0).GetLogonCode(), Connection(1).GetLogonCode());
    codes[0] = Connection(0).GetLogonCode();
    codes[1] = Connection(1).GetLogonCode();
    // Both libraries are closed so that the next round opens them anew.
    app_->GetOpenLibraries().RequestClose(*first);
    app_->GetOpenLibraries().RequestClose(*second);
    ASSERT_EQ(app_->GetOpenLibraries().GetCount(), 0);
  }
  // Neither round may show any message.
  EXPECT_TRUE(Shown().empty());
}

}  // namespace
