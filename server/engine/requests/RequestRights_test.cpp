/*
 * Tests the rights checks against a real library. Each case gives Ann exactly one group over a
 * chosen subtree, sends requests through Ask, and compares the reply and every file under the
 * library root before and after. A hidden project is checked by deleting it and sending the same
 * request again, which must give the same reply id and body. Extension requests (the rights list
 * and undoing a check-out) are sent from a second client that announced this build's extensions.
 */
#include "server/engine/requests/RequestRights.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/ResultCodes.h"
#include "common/WireCapabilities.h"
#include "platform/ScratchFolder.h"
#include "server/engine/requests/LibraryRequestsTestLibrary_test.h"
#include "server/store/InternalNameCounter.h"
#include "server/store/StringList.h"

namespace {

class RequestRightsTest : public LibraryRequestsTest {
 protected:
  // Inside and Outside are two projects made for every test. Ann's groups point into Inside, while
  // Outside holds what she should not see.
  void SetUp() override {
    LibraryRequestsTest::SetUp();
    inside_ = NewProject("Inside");
    outside_ = NewProject("Outside");
  }

  // Ann's only group: `role` over the subtree of `project`.
  void GiveAnn(GroupRole role, const std::string& project) {
    // Ann is taken out of every group and any earlier "Ann's" group is dropped, so after each call
    // her only group is the new one. Tests that need more groups add them afterwards.
    ASSERT_TRUE(Doc().GetGroups().Change([&](GroupTable& table) {
      for (Group& group : table.groups) std::erase(group.members, ann_.GetId());
      std::erase_if(table.groups, [](const Group& group) { return group.name == "Ann's"; });
      table.groups.push_back({"Ann's", role, {project}, {ann_.GetId()}});
      return true;
    }));
  }
  // A sub-project of `parent` holding the document "a.txt" (one version), and that document's internal file name.
  std::pair<std::string, std::string> ProjectWithDocument(const std::string& parent, const std::string& name) {
    // The project is made as a sub-project of `parent`, and the returned pair is its internal name
    // and the internal file name of a.txt.
    ServerProject created;
    EXPECT_EQ(Doc().CreateProject(parent, name, "", created, false), 0);
    return {created.GetInternalName(), AddDocument(created.GetInternalName(), "a.txt", "v1")};
  }
  // Every file under the library root and its bytes.
  std::map<std::string, std::string> Disk() const {
    // File contents are read too, not just the names, so equal maps mean nothing was written,
    // renamed, added or removed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server_.RootPath())) {
      if (entry.is_regular_file()) files[entry.path().string()] = platform::ScratchFolder::Read(entry.path());
    }
    return files;
  }
  // The message id must match first. Then four body shapes count as a refusal: any project rename
  // failure (its body is empty), the bare code, a report holding the refusal line, or a row ending
  // in ",code\n".
  static bool IsRightsRefusal(const TestClient::Reply& reply, MessageId failure) {
    const std::string body = BodyOf(reply);
    if (reply.message.GetMessageId() != failure) return false;
    return failure == MSGID_RENAME_PROJECT_FAILED || body == std::to_string(kRightsRefusedCode) ||
           body.find(kRightsRefusedLine) != std::string::npos ||
           body.find("," + std::to_string(kRightsRefusedCode) + "\n") != std::string::npos;
  }

  // Ann logged on again, announcing the extensions this build speaks; null when refused.
  std::unique_ptr<TestClient> AnnouncingClient() {
    // Ann's current logon code is read from the library settings, and the client announces every
    // extension this build speaks. That lets extension requests such as MSGID_LIST_RIGHTS and
    // MSGID_UNDO_CHECK_OUT reach their handlers.
    std::unique_ptr<TestClient> client = server_.MakeClient(ann_);
    client->SetLogonSecondTime(WireCapabilities::Ours().Announcement(WireCapabilities::Side::kClient));
    TestClient::Reply reply;
    const bool accepted =
        client->Connect(server_.Port()) &&
        client->Logon("ann", "secret", Doc().GetSettings().FindUser(ann_.GetId())->GetLogonCode(), reply) ==
            Status::Ok &&
        reply.message.GetMessageId() == MSGID_LOGON_ACCEPTED;
    return accepted ? std::move(client) : nullptr;
  }

  std::string inside_;
  std::string outside_;
};

// There are 14 requests, each run for 3 roles in 3 places: 126 cases. Each case gets a fresh
// project P1 to P126, so what one case changes cannot affect another.
TEST_F(RequestRightsTest, EveryRequestNeedsItsRoleInItsProject) {
  const struct {
    MessageId id;
    GroupRole needs;
    MessageId failure;
    // The body for the project `p` holding "a.txt"; `f` is that document's internal file name.
    std::function<std::string(const std::string& p, const std::string& f)> body;
  } requests[] = {
      {MSGID_LIST_DOCUMENTS, GroupRole::Reader, MSGID_DOCUMENT_LIST_FAILED,
       [](auto& p, auto&) { return AppendStringField(p, ""); }},
      {MSGID_LIST_VERSIONS, GroupRole::Reader, MSGID_VERSION_LIST_FAILED,
       [](auto& p, auto& f) { return AppendStringField(f, AppendStringField(p, "")); }},
      {MSGID_RETRIEVE, GroupRole::Reader, MSGID_RETRIEVE_FAILED,
       [](auto& p, auto&) { return EndRecord(AppendIntField(1, AppendStringField(p, ""))) + "\"a.txt\",1\n"; }},
      {MSGID_GET_ORIGINAL_DOCUMENTS, GroupRole::Reader, MSGID_GET_ORIGINAL_DOCUMENTS_FAILED,
       [](auto& p, auto&) { return AppendStringField(p, ""); }},
      {MSGID_CHECK_OUT, GroupRole::Author, MSGID_CHECK_OUT_FAILED,
       [](auto& p, auto&) { return EndRecord(AppendStringField(p, "") + ",1,0,0") + "\"a.txt\",-1\n"; }},
      {MSGID_ADD_PROJECT, GroupRole::Author, MSGID_ADD_PROJECT_FAILED,
       [](auto& p, auto&) { return AppendStringField("New", AppendStringField(p, "")); }},
      {MSGID_ADD_REFERENCES, GroupRole::Author, MSGID_ADD_REFERENCES_RESULT,
       [](auto& p, auto&) { return EndRecord(AppendStringField(p, "") + ",1") + "\"b.txt\",1,\"\",\"\",0\n"; }},
      {MSGID_CREATE_EDITION, GroupRole::Publisher, MSGID_CREATE_EDITION_FAILED,
       [](auto& p, auto&) { return AppendStringField("Ed", AppendStringField(p, "")); }},
      {MSGID_ADD_ORIGINAL_PROJECT, GroupRole::Publisher, MSGID_ADD_ORIGINAL_PROJECT_FAILED,
       [](auto& p, auto&) { return AppendStringField("Orig", AppendStringField(p, "")); }},
      {MSGID_ADD_ORIGINAL_REFERENCES, GroupRole::Publisher, MSGID_ADD_ORIGINAL_REFERENCES_RESULT,
       [](auto& p, auto&) { return EndRecord(AppendStringField(p, "") + ",1") + "\"b.txt\",1,\"\",\"\"\n"; }},
      {MSGID_DELETE_DOCUMENTS, GroupRole::Publisher, MSGID_DELETE_DOCUMENTS_RESULT,
       [](auto& p, auto& f) { return EndRecord(AppendStringField(p, "") + ",1") + EndRecord(AppendStringField(f, "")); }},
      {MSGID_RENAME_PROJECT, GroupRole::Publisher, MSGID_RENAME_PROJECT_FAILED,
       [](auto& p, auto&) { return AppendStringField("Renamed", AppendStringField(p, "")); }},
      {MSGID_RENAME_DOCUMENT, GroupRole::Publisher, MSGID_RENAME_DOCUMENT_FAILED,
       [](auto& p, auto& f) { return AppendStringField("c.txt", AppendStringField(f, AppendStringField(p, ""))); }},
      {MSGID_DELETE_PROJECT, GroupRole::Publisher, MSGID_DELETE_PROJECT_FAILED,
       [this](auto& p, auto&) { return AppendStringField(p, AppendStringField(Doc().ProjectChain(p).back(), "")); }},
  };
  // Inside Ann's subtree; a parent the tree lists only to reach her subtree below it;
  // a project she may not see, which must answer as one that is not there.
  enum class Place { kInside, kParentOfCovered, kUnseen };
  // The names are indexed by the enum's order, so they must stay in step with Place.
  const char* const placeNames[] = {"inside", "in a parent of it", "unseen"};
  int made = 0;
  for (const auto& request : requests) {
    for (GroupRole role : {GroupRole::Reader, GroupRole::Author, GroupRole::Publisher}) {
      for (Place place : {Place::kInside, Place::kParentOfCovered, Place::kUnseen}) {
        SCOPED_TRACE(std::to_string(request.id) + " as " + GroupRoleText(role) + " " +
                     placeNames[static_cast<int>(place)]);
        const std::string name = "P" + std::to_string(++made);
        // Only the inside place puts the project under Inside, where Ann's group can cover it.
        // Both other places put it under Outside.
        const auto [project, file] = ProjectWithDocument(place == Place::kInside ? inside_ : outside_, name);
        ServerProject below;
        // Below is the child that the parent-of-covered place gives Ann's group, so the project
        // itself is seen only on the way.
        ASSERT_EQ(Doc().CreateProject(project, "Below", "", below, false), 0);
        GiveAnn(role, place == Place::kParentOfCovered ? below.GetInternalName() : inside_);
        const std::string body = request.body(project, file);
        const std::map<std::string, std::string> before = Disk();
        const TestClient::Reply reply = Ask(request.id, body);
        // The disk must be untouched. After that, the same request sent once the project is
        // deleted must give the same reply id and body, so a hidden project cannot be told from a
        // missing one.
        if (place == Place::kUnseen) {
          EXPECT_EQ(Disk(), before);
          StringList report;
          ASSERT_EQ(Doc().DeleteProject(project, outside_, report), 0);
          const TestClient::Reply absent = Ask(request.id, body);
          EXPECT_EQ(reply.message.GetMessageId(), absent.message.GetMessageId());
          EXPECT_EQ(BodyOf(reply), BodyOf(absent));
        } else if (place == Place::kParentOfCovered && request.id == MSGID_LIST_DOCUMENTS) {
          EXPECT_EQ(reply.message.GetMessageId(), MSGID_DOCUMENT_LIST);
          EXPECT_EQ(BodyOf(reply),
                    EndRecord(AppendIntField(0, AppendStringField(project, AppendStringField(name, "")))));
        } else {
          // Only the inside place with a high enough role is allowed. In the parent-of-covered
          // place every request other than the listing is refused, whatever the role, because
          // Ann's role applies only below the project.
          const bool allowed = place == Place::kInside && role >= request.needs;
          EXPECT_EQ(IsRightsRefusal(reply, request.failure), !allowed) << BodyOf(reply);
          if (!allowed) {
            EXPECT_EQ(Disk(), before);
          }
        }
      }
    }
  }
}

// A 100000-byte file is delivered with the request, so a refusal must still read all of it off the
// connection. It must also leave no stored or temporary file behind.
TEST_F(RequestRightsTest, RefusedDeliveryReadsItsFilesToTheEndAndStoresNothing) {
  const std::string content(100000, 'x');
  const auto deliver = [&](MessageId id, const std::string& project) {
    const std::string body = EndRecord(AppendIntField(1, AppendStringField(project, ""))) +
                             EndRecord(AppendStringField("", AppendIntField(static_cast<int>(content.size()),
                                                                            AppendStringField("b.txt", ""))));
    TestClient::Reply reply;
    EXPECT_NE(client_->SendWithFiles(id, body, {content}, {}), 0u);
    EXPECT_EQ(client_->Receive(reply, 60000), Status::Ok);
    return reply;
  };
  int made = 0;
  for (MessageId id : {MSGID_ADD_DOCUMENTS, MSGID_CHECK_IN}) {
    for (bool seen : {true, false}) {
      SCOPED_TRACE(std::to_string(id) + (seen ? " seen" : " unseen"));
      // Seen projects sit under Inside, where Ann holds only Reader, which falls short for both
      // deliveries. Unseen projects sit under Outside.
      const std::string project = ProjectWithDocument(seen ? inside_ : outside_, "P" + std::to_string(++made)).first;
      GiveAnn(GroupRole::Reader, inside_);
      const std::map<std::string, std::string> before = Disk();
      const TestClient::Reply reply = deliver(id, project);
      EXPECT_EQ(Disk(), before);
      if (seen) {
        // The result reply's id is the request id plus one.
        EXPECT_EQ(reply.message.GetMessageId(), id + 1);
        EXPECT_NE(BodyOf(reply).find(",62\n"), std::string::npos) << BodyOf(reply);
      } else {
        StringList report;
        ASSERT_EQ(Doc().DeleteProject(project, outside_, report), 0);
        const TestClient::Reply absent = deliver(id, project);
        EXPECT_EQ(reply.message.GetMessageId(), absent.message.GetMessageId());
        EXPECT_EQ(BodyOf(reply), BodyOf(absent));
      }
      // The connection is still in step: the next request is answered.
      EXPECT_EQ(Ask(MSGID_LIST_DOCUMENTS, AppendStringField(inside_, "")).message.GetMessageId(), MSGID_DOCUMENT_LIST);
    }
  }
}

// Ann is Author over Inside, where Dest is, and Reader over Below under Outside, so Outside is
// seen only on the way. Hidden sits under Outside, which Ann's groups do not cover. Readable sits
// under Inside.
TEST_F(RequestRightsTest, AReferencesOriginalMustBeReadableAndAHiddenOneIsNotThere) {
  ServerProject destination;
  ASSERT_EQ(Doc().CreateProject(inside_, "Dest", "", destination, false), 0);
  ServerProject below;
  ASSERT_EQ(Doc().CreateProject(outside_, "Below", "", below, false), 0);
  const std::string hidden = ProjectWithDocument(outside_, "Hidden").first;
  const std::string readable = ProjectWithDocument(inside_, "Readable").first;
  AddDocument(outside_, "a.txt", "v1");
  GiveAnn(GroupRole::Author, inside_);
  ASSERT_TRUE(Doc().GetGroups().Change([&](GroupTable& table) {
    table.groups.push_back({"Below", GroupRole::Reader, {below.GetInternalName()}, {ann_.GetId()}});
    return true;
  }));
  // Each body adds one reference to a.txt version 1 in Dest, taken from the original project
  // passed in.
  const auto body = [&](const std::string& original) {
    return EndRecord(AppendStringField(destination.GetInternalName(), "") + ",1") + "\"a.txt\",1," +
           EndRecord(AppendStringField(original, "") + ",\"\",0");
  };
  // Seen only on the way to Below: refused for rights. Hidden: as a project that is not there.
  std::map<std::string, std::string> before = Disk();
  const std::string onTheWay = BodyOf(Ask(MSGID_ADD_REFERENCES, body(outside_)));
  EXPECT_NE(onTheWay.find("," + std::to_string(kRightsRefusedCode) + "\n"), std::string::npos) << onTheWay;
  const TestClient::Reply unseen = Ask(MSGID_ADD_REFERENCES, body(hidden));
  EXPECT_EQ(Disk(), before);
  StringList report;
  ASSERT_EQ(Doc().DeleteProject(hidden, outside_, report), 0);
  const TestClient::Reply absent = Ask(MSGID_ADD_REFERENCES, body(hidden));
  EXPECT_EQ(unseen.message.GetMessageId(), absent.message.GetMessageId());
  EXPECT_EQ(BodyOf(unseen), BodyOf(absent));
  // A readable original is referenced.
  EXPECT_EQ(BodyOf(Ask(MSGID_ADD_REFERENCES, body(readable))),
            EndRecord(AppendIntField(0, AppendStringField(destination.GetInternalName(), ""))));
}

// The original document lives under Inside, with a reference to it in Q under Outside. Author over
// Inside alone is refused, while Author over both Inside and Outside checks out.
TEST_F(RequestRightsTest, CheckOutAlongReferencesNeedsAuthorInEveryProjectItWouldLock) {
  const std::string original = ProjectWithDocument(inside_, "P").first;
  ServerProject elsewhere;
  ASSERT_EQ(Doc().CreateProject(outside_, "Q", "", elsewhere, false), 0);
  FileStatistics reference;
  ASSERT_EQ(Doc().AddReference("a.txt", elsewhere.GetInternalName(), "", original, 1, reference, false, false), 0);
  const std::string body = EndRecord(AppendStringField(original, "") + ",1,1,0") + "\"a.txt\",-1\n";
  // GiveAnn runs again on each pass, so the first pass starts from Ann's group over Inside alone,
  // and the second adds Outside to that same group.
  for (bool authorOutside : {false, true}) {
    SCOPED_TRACE(authorOutside);
    GiveAnn(GroupRole::Author, inside_);
    if (authorOutside) {
      ASSERT_TRUE(Doc().GetGroups().Change([&](GroupTable& table) {
        table.Find("Ann's")->subtrees.push_back(outside_);
        return true;
      }));
    }
    // The check-out reference is named before the walk: only the name counter moves on.
    const std::string counter = server_.RootPath() + "/" + InternalNameCounter::kFileName;
    std::map<std::string, std::string> before = Disk();
    const TestClient::Reply reply = Ask(MSGID_CHECK_OUT, body);
    if (authorOutside) {
      EXPECT_EQ(reply.message.GetMessageId(), MSGID_CHECKED_OUT_DOCUMENTS) << BodyOf(reply);
    } else {
      EXPECT_TRUE(IsRightsRefusal(reply, MSGID_CHECK_OUT_FAILED)) << BodyOf(reply);
      std::map<std::string, std::string> after = Disk();
      // The name counter is taken out of both maps, because the counter alone may move on even
      // when the request is refused.
      before.erase(counter);
      after.erase(counter);
      EXPECT_EQ(after, before);
    }
  }
}

// Ann is Reader only over Deep, a child of Inside. Beside is a sibling of Deep, so nothing Ann
// holds reaches it.
TEST_F(RequestRightsTest, ProjectsOutsideTheAccountsGroupsAreLeftOutOfTheTree) {
  ServerProject deep;
  ASSERT_EQ(Doc().CreateProject(inside_, "Deep", "", deep, false), 0);
  ServerProject beside;
  ASSERT_EQ(Doc().CreateProject(inside_, "Beside", "", beside, false), 0);
  GiveAnn(GroupRole::Reader, deep.GetInternalName());
  const std::string tree = BodyOf(Ask(MSGID_REFRESH_PROJECTS, ""));
  // Inside is listed as Deep's parent; Beside and Outside are not.
  EXPECT_NE(tree.find("\"Inside\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"Deep\""), std::string::npos) << tree;
  EXPECT_EQ(tree.find("\"Beside\""), std::string::npos) << tree;
  EXPECT_EQ(tree.find("\"Outside\""), std::string::npos) << tree;
}

// Both requests go over the same connection, client_, so the second shows the group change was
// read at the next request without a new logon.
TEST_F(RequestRightsTest, RightsChangedWhileConnectedApplyToTheNextRequestAndAreListed) {
  GiveAnn(GroupRole::Reader, inside_);
  const std::string refused = AppendStringField("New", AppendStringField(inside_, ""));
  EXPECT_TRUE(IsRightsRefusal(Ask(MSGID_ADD_PROJECT, refused), MSGID_ADD_PROJECT_FAILED));
  GiveAnn(GroupRole::Author, inside_);
  EXPECT_EQ(Ask(MSGID_ADD_PROJECT, refused).message.GetMessageId(), MSGID_PROJECT_ADDED);
  // The rights list, for a client that announced the extension.
  const std::string library = Doc().GetSettings().GetLibraryName();
  ASSERT_TRUE(Doc().GetGroups().Change([&](GroupTable& table) {
    // A group with no subtrees gives Ann Reader over the whole library. It appears in the rights
    // list with an empty project path.
    table.groups.push_back({"All", GroupRole::Reader, {}, {ann_.GetId()}});
    return true;
  }));
  std::unique_ptr<TestClient> client = AnnouncingClient();
  ASSERT_TRUE(client);
  TestClient::Reply reply;
  ASSERT_NE(client->Send(MSGID_LIST_RIGHTS, ""), 0u);
  ASSERT_EQ(client->Receive(reply, 60000), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_RIGHTS_LIST);
  // There is one row per group Ann belongs to, with Ann's group naming Inside by the library name
  // and its path.
  EXPECT_EQ(BodyOf(reply), "2\n2,\"" + library + "->Inside\",\"Ann's\"\n1,\"\",\"All\"\n");
  // A client that did not announce it is never answered with it: the request ends its connection.
  ASSERT_NE(client_->Send(MSGID_LIST_RIGHTS, ""), 0u);
  const Status status = client_->Receive(reply, 60000);
  // client_ did not announce the extension, so the reply is either a failed receive or the
  // farewell 5002 before the close.
  EXPECT_TRUE(status != Status::Ok || reply.message.GetMessageId() == MSGID_BYE) << reply.message.GetMessageId();
}

// The document is first checked out while Ann is Author, then her role drops to Reader. Undoing
// the check-out needs Author, so it is refused.
TEST_F(RequestRightsTest, AnUndoneCheckOutNeedsTheAuthorRoleAndRefusesEachDocument) {
  const auto [project, file] = ProjectWithDocument(inside_, "Held");
  GiveAnn(GroupRole::Author, inside_);
  ASSERT_EQ(Ask(MSGID_CHECK_OUT, EndRecord(AppendStringField(project, "") + ",1,0,0") + "\"a.txt\",-1\n")
                .message.GetMessageId(),
            MSGID_CHECKED_OUT_DOCUMENTS);
  GiveAnn(GroupRole::Reader, inside_);
  std::unique_ptr<TestClient> client = AnnouncingClient();
  ASSERT_TRUE(client);
  TestClient::Reply reply;
  const std::map<std::string, std::string> before = Disk();
  // The declared count is 1 but two names follow. Only a.txt is answered, matching the count, and
  // b.txt is dropped.
  const std::string body = EndRecord(AppendIntField(1, AppendStringField(project, ""))) + "\"a.txt\"\n\"b.txt\"\n";
  ASSERT_NE(client->Send(MSGID_UNDO_CHECK_OUT, body), 0u);
  ASSERT_EQ(client->Receive(reply, 60000), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_UNDO_CHECK_OUT_RESULT);
  EXPECT_EQ(BodyOf(reply), AppendStringField(project, "") + ",1\n\"a.txt\"," + std::to_string(kRightsRefusedCode) + "\n");
  EXPECT_EQ(Disk(), before);
}

}  // namespace
