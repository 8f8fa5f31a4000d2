/*
 * Tests the users dialog against a running test server that holds one account, "ann". Each test
 * opens the dialog modally over the server's document and performs its steps from a zero-delay
 * timer, so the steps run inside the dialog's own event loop. The scripted notifier captures every
 * message the dialog shows, and its queued answers stand in for the user's choices. The file
 * chooser and the help request are replaced by lambdas that record what the dialog offered. Write
 * failures are forced through the AtomicFile write hook, and results are checked in the dialog's
 * widgets, the stored accounts and the users file on disk.
 */
#include "server/ui/CEditUsersDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "common/CertificateFile.h"
#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "platform/AtomicFile.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"
#include "server/admin/GroupAdministration.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

using platform::NotifyAnswer;

// First line of the refusal for invalid details, compared against LastRefusal().first; the
// refusal's last line names the field and its rule.
constexpr const char* kInvalid = "User details are invalid.  Do you want help?";
// The whole message expected whenever the account table cannot be written; compared with the last
// text the notifier received.
constexpr const char* kSaveFailed = "Failed to save updated user table to disk";

// A running server with the account "ann" and the dialog over its document; each
// test acts inside one modal run of the dialog.
class EditUsersDlgTest : public ::testing::Test {
 protected:
  // An ASSERT failing here ends SetUp, and gtest then skips the test body.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    const std::optional<UserAccount> ann = server_.AddUser("ann", "pw");
    ASSERT_TRUE(ann);
    annId_ = ann->GetId();
    dialog_ = std::make_unique<CEditUsersDlg>(server_.Document());
    // The dialog asks this chooser where to write a certificate: it records the default name it
    // offered and returns chosenPath_, which a test sets before Run and which stays empty
    // otherwise.
    dialog_->SetPathChooser([this](const std::string& defaultName) {
      offeredName_ = defaultName;
      return chosenPath_;
    });
    dialog_->SetHelpRequest([this](int context) { helpContext_ = context; });
  }
  // Clears the write hook even when a test fails between setting and clearing it, so later tests
  // do not inherit failing writes.
  void TearDown() override { platform::AtomicFile::SetWriteHookForTesting(nullptr); }

  // The single-shot is queued before exec() so that it fires once the modal loop runs, and exec()
  // blocks until the dialog closes. Steps that already closed the dialog, by reject or Escape,
  // leave it hidden, so accept() is called only when it is still shown. An ASSERT inside the steps
  // returns from the lambda only, and the accept that follows still ends exec().
  void Run(const std::function<void()>& steps) {
    QTimer::singleShot(0, dialog_.get(), [this, steps] {
      steps();
      if (dialog_->isVisible()) dialog_->accept();
    });
    dialog_->exec();
  }

  // Looks the widget up by object name, so these tests depend on the names the dialog gives its
  // controls.
  template <typename Widget = QWidget>
  Widget* Find(const char* name) {
    Widget* widget = dialog_->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  bool On(const char* name) { return Find(name)->isEnabled(); }
  void click(const char* button) { Find<QPushButton>(button)->click(); }
  // Runs the dialog's events until `done`, for at most a generous deadline.
  static bool Eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }
  // QLineEdit::setText does not emit textEdited, so the signal is emitted by hand to reach the
  // dialog's handlers for typing.
  void Type(const char* edit, const QString& text) {
    Find<QLineEdit>(edit)->setText(text);
    emit Find<QLineEdit>(edit)->textEdited(text);
  }
  // setCurrentIndex does not emit activated, which Qt emits only on a user's choice, so it is
  // emitted here to imitate one.
  void ChooseType(int item) {
    Find<QComboBox>("typeBox")->setCurrentIndex(item);
    emit Find<QComboBox>("typeBox")->activated(item);
  }
  // Matches rows by the account id held as UserRole data in column 0 rather than by text, and
  // returns nullptr when no row carries the id; tests rely on that to check that a row is gone or
  // not yet shown.
  QTreeWidgetItem* Row(int id) {
    QTreeWidget* list = Find<QTreeWidget>("userList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id) return list->topLevelItem(i);
    }
    return nullptr;
  }
  void Click(int id) { Find<QTreeWidget>("userList")->setCurrentItem(Row(id)); }
  // Selects the row first, as a real double click would, and then emits the signal on which the
  // dialog switches to editing.
  void DoubleClick(int id) {
    Click(id);
    emit Find<QTreeWidget>("userList")->itemDoubleClicked(Row(id), 0);
  }
  // A new TCP/IP user through the dialog's add and save.
  void AddThroughDialog(const QString& name, const QString& port = "") {
    // An empty port leaves the port field empty, which the port rule accepts.
    dialog_->AddNewUser();
    Type("nameEdit", name);
    Type("passwordEdit", "secret");
    ChooseType(UserAccount::kTcpIp);
    Type("portEdit", port);
    dialog_->SaveChanges();
  }
  // Tests compare this text before and after an action to show that nothing was written.
  std::string UsersFile() const {
    return platform::ScratchFolder::Read(server_.RootPath() + "/" + ServerSettings::kUsersFileName);
  }
  // The first line of the last message, and the line that names the field.
  std::pair<std::string, std::string> LastRefusal() const {
    const std::string text = Texts().empty() ? "" : Texts().back();
    const std::size_t field = text.rfind('\n');
    return {text.substr(0, text.find('\n')), field == std::string::npos ? "" : text.substr(field + 1)};
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const platform::Notification& n : notifier_.Received()) texts.push_back(n.text);
    return texts;
  }
  // Reads the account from the server's store rather than from the dialog. A missing id fails the
  // expectation and yields a default UserAccount, so the test goes on.
  UserAccount Stored(int id) {
    const std::optional<UserAccount> account = server_.StoredUser(id);
    EXPECT_TRUE(account) << id;
    return account.value_or(UserAccount());
  }

  // Declared first among the members, so it is destroyed last, after the dialog that sends it
  // messages.
  platform::ui::ScriptedNotifier notifier_;
  TestServer server_;
  platform::ScratchFolder scratch_;
  int annId_ = -1;
  // Declared last, so it is destroyed first, before the server whose document it was built over.
  std::unique_ptr<CEditUsersDlg> dialog_;
  std::string chosenPath_;
  std::string offeredName_;
  // Zero until the dialog asks for help; a test then compares it with kUserDetailsHelpContext.
  int helpContext_ = 0;
};

// Walks browsing, adding, saving and editing, and checks which controls each mode enables.
TEST_F(EditUsersDlgTest, ControlStatesFollowTheMode) {
  Run([&] {
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
    EXPECT_EQ(dialog_->GetSelectedId(), annId_);
    EXPECT_EQ(Row(annId_)->text(2), "Unlocked");
    EXPECT_EQ(Row(annId_)->text(3), "TCP/IP");
    EXPECT_EQ(Row(annId_)->text(5), "");  // no port without an IP address
    EXPECT_EQ(Find<QLineEdit>("nameEdit")->text(), "ann");  // the selected account's details
    for (const char* on : {"userList", "lockButton", "certificateButton", "deleteButton", "addButton"}) {
      EXPECT_TRUE(On(on)) << on;
    }
    for (const char* off : {"nameEdit", "passwordEdit", "typeBox", "saveButton", "ipAddressEdit", "portEdit",
                            "emailAddressEdit", "dialBackEdit"}) {
      EXPECT_FALSE(On(off)) << off;
    }

    // Adding enables the detail fields, focuses the name and preselects TCP/IP.
    dialog_->AddNewUser();
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kAdding);
    EXPECT_TRUE(On("nameEdit") && On("typeBox"));
    EXPECT_EQ(dialog_->focusWidget(), Find("nameEdit"));
    EXPECT_EQ(Find<QComboBox>("typeBox")->currentIndex(), UserAccount::kTcpIp);
    EXPECT_FALSE(On("lockButton"));
    // Never another account's certificate while one is added: the new one's comes once saved.
    EXPECT_FALSE(On("certificateButton"));
    EXPECT_EQ(Find<QPushButton>("certificateButton")->toolTip(),
              "Save the new user first: its certificate is made from the saved account.");
    Type("nameEdit", "bob");
    EXPECT_FALSE(On("saveButton"));
    EXPECT_EQ(Find<QPushButton>("saveButton")->toolTip(), "Password: a password is required");
    Type("passwordEdit", "pw");
    ChooseType(UserAccount::kEmail);  // only "<Unspecified>" and "TCP/IP" can be chosen
    EXPECT_EQ(Texts().back(), "Only TCP/IP connections are supported.");
    EXPECT_EQ(Find<QComboBox>("typeBox")->currentIndex(), UserAccount::kTcpIp);
    EXPECT_TRUE(On("saveButton") && On("ipAddressEdit") && On("portEdit"));
    EXPECT_FALSE(On("emailAddressEdit") || On("dialBackEdit"));

    // A valid save returns to browsing with the new account's row selected and its details shown.
    dialog_->SaveChanges();
    ASSERT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
    EXPECT_NE(dialog_->GetSelectedId(), annId_);  // bob's row
    EXPECT_TRUE(On("certificateButton"));
    EXPECT_EQ(Find<QLineEdit>("nameEdit")->text(), "bob");
    Click(annId_);
    EXPECT_EQ(Find<QLineEdit>("nameEdit")->text(), "ann");
    EXPECT_FALSE(On("nameEdit"));
    // Editing keeps the type and the lock fixed. Save stays disabled until a field changes, as the
    // check on the address edit shows.
    DoubleClick(annId_);
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kEditing);
    EXPECT_EQ(Find<QLineEdit>("nameEdit")->text(), "ann");
    EXPECT_TRUE(On("nameEdit") && On("ipAddressEdit"));
    EXPECT_FALSE(On("typeBox") || On("lockButton") || On("saveButton"));
    Type("ipAddressEdit", "10.0.0.9");
    EXPECT_TRUE(On("saveButton"));
  });
}

// The server adds an account and a group while the dialog is open, in one of three situations. The
// dialog must show both without losing the name being typed.
TEST_F(EditUsersDlgTest, TheOpenDialogShowsWhatTheShellChangedMeanwhileAndKeepsWhatIsTyped) {
  struct Case {
    const char* what;
    std::function<void()> before;   // what the dialog is doing when the shell adds an account
    CEditUsersDlg::Mode mode;
    QString shownName;
    bool byActivation;   // coming back to the dialog, or just waiting while it is open
  };
  const Case cases[] = {
      {"browsing", [] {}, CEditUsersDlg::kBrowsing, "ann", false},
      {"adding", [&] { dialog_->AddNewUser(); Type("nameEdit", "carl"); }, CEditUsersDlg::kAdding, "carl", false},
      {"coming back", [] {}, CEditUsersDlg::kBrowsing, "ann", true},
  };
  // Counts the shell accounts. The group name is built before the increment, so the first case
  // adds "shellgroup0" and "shell1", the next "shellgroup1" and "shell2".
  int added = 0;
  for (const Case& c : cases) {
    Run([&] {
      c.before();
      const std::string group = "shellgroup" + std::to_string(added);
      const std::optional<UserAccount> shellUser = server_.AddUser("shell" + std::to_string(++added), "pw");
      ASSERT_TRUE(shellUser) << c.what;
      ASSERT_TRUE(GroupAdministration(server_.Document()).Add(group, "reader", {}).done) << c.what;
      // Right after the shell change the row is absent; it appears only when the dialog picks the
      // change up later.
      EXPECT_EQ(Row(shellUser->GetId()), nullptr) << c.what;
      // In the "coming back" case an ActivationChange event is sent explicitly after the window
      // has become active.
      if (c.byActivation) {
        dialog_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get())) << c.what;
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(dialog_.get(), &activation);
      }
      EXPECT_TRUE(Eventually([&] { return Row(shellUser->GetId()) != nullptr; })) << c.what;
      if (c.mode == CEditUsersDlg::kBrowsing) {   // ann's groups: the new one is offered
        EXPECT_TRUE(Eventually([&] {
          return !Find<QListWidget>("groupsNotJoined")->findItems(QString::fromStdString(group), Qt::MatchExactly)
                      .isEmpty();
        })) << c.what;
      }
      EXPECT_EQ(dialog_->GetMode(), c.mode) << c.what;
      EXPECT_EQ(Find<QLineEdit>("nameEdit")->text(), c.shownName) << c.what;
      // In adding mode the close asks about the unsaved new account; answering No leaves without
      // saving it, so the next case starts again from browsing.
      if (c.mode != CEditUsersDlg::kBrowsing) {
        notifier_.QueueAnswer(NotifyAnswer::No);   // leave without saving
        dialog_->reject();
      }
    });
  }
}

// Checks where the focus lands after each join or leave button, depending on whether that button
// can still act.
TEST_F(EditUsersDlgTest, TheFocusStaysOnTheGroupButtonPressedWhileItCanActAndElseOnItsList) {
  GroupAdministration groups(server_.Document());
  ASSERT_TRUE(groups.Add("extra", "reader", {}).done);
  Run([&] {
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    // Leaving every group first puts them all in the not-joined list, which with "extra" holds at
    // least two.
    click("leaveAllButton");
    ASSERT_GE(Find<QListWidget>("groupsNotJoined")->count(), 2);
    const struct {
      const char* what;
      const char* button;
      std::function<void()> before;
      const char* focused;
    } steps[] = {
        {"join one of several", "joinButton", [&] { Find<QListWidget>("groupsNotJoined")->item(0)->setSelected(true); },
         "joinButton"},
        {"join the last ones", "joinAllButton", [] {}, "groupsJoined"},
        {"leave one of several", "leaveButton", [&] { Find<QListWidget>("groupsJoined")->item(0)->setSelected(true); },
         "leaveButton"},
        {"leave the last ones", "leaveAllButton", [] {}, "groupsNotJoined"},
    };
    // Joining one of several leaves the button usable, so the focus stays on it. Joining or
    // leaving the last ones disables it, so the focus moves to the list that now holds them.
    for (const auto& step : steps) {
      step.before();
      Find(step.button)->setFocus();
      click(step.button);
      EXPECT_EQ(QApplication::focusWidget(), Find(step.focused)) << step.what;
    }
  });
}

// Each step acts through a button and then checks the stored membership, the joined list and that
// the two lists together hold every group once.
TEST_F(EditUsersDlgTest, TheGroupListsShowMembershipAndTheFourButtonsSaveEachChange) {
  GroupAdministration groups(server_.Document());
  std::vector<std::string> all;
  for (const GroupAdministration::GroupView& group : groups.List()) all.push_back(group.name);
  ASSERT_GE(all.size(), 2u);
  const auto listed = [&](const char* name) {
    std::vector<std::string> names;
    QListWidget* list = Find<QListWidget>(name);
    for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
    return names;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> joined;   // what the table and the right-hand list then hold
  };
  const Step steps[] = {
      {"leave all", [&] { click("leaveAllButton"); }, {}},
      {"join the one selected",
       [&] {
         // After "leave all" the not-joined list holds every group in List() order, so item 1 is
         // all[1].
         Find<QListWidget>("groupsNotJoined")->item(1)->setSelected(true);
         click("joinButton");
       },
       {all[1]}},
      {"join all", [&] { click("joinAllButton"); }, all},
      {"a failed save changes nothing",
       [&] {
         // The hook refuses every write. rfind(text, 0) == 0 is a prefix test, because the message
         // may go on past kSaveFailedText.
         platform::AtomicFile::SetWriteHookForTesting([](std::size_t) { return false; });
         click("leaveAllButton");
         platform::AtomicFile::SetWriteHookForTesting(nullptr);
         EXPECT_EQ(Texts().back().rfind(GroupAdministration::kSaveFailedText, 0), 0u) << Texts().back();
       },
       all},
  };
  Run([&] {
    EXPECT_FALSE(On("joinButton") || On("leaveButton"));   // nothing selected yet
    for (const Step& step : steps) {
      step.act();
      EXPECT_EQ(groups.GroupsOf("ann"), step.joined) << step.what;
      EXPECT_EQ(listed("groupsJoined"), step.joined) << step.what;
      EXPECT_EQ(listed("groupsNotJoined").size() + step.joined.size(), all.size()) << step.what;
    }
    // Both lists are empty and disabled until the new account exists in the table.
    dialog_->AddNewUser();   // a new account joins groups once it is saved
    EXPECT_TRUE(listed("groupsJoined").empty() && listed("groupsNotJoined").empty());
    EXPECT_FALSE(On("groupsJoined") || On("joinAllButton"));
    dialog_->reject();
  });
}

// Adds, refuses a duplicate, edits, locks and deletes through the dialog, and checks the store
// after each step.
TEST_F(EditUsersDlgTest, ChangesReachTheUsersFile) {
  Run([&] {
    AddThroughDialog("bob", "8901");
    const int bobId = dialog_->GetSelectedId();
    ASSERT_NE(bobId, annId_);
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
    EXPECT_EQ(Stored(bobId).GetName(), "bob");
    EXPECT_EQ(Stored(bobId).GetPort(), 8901);
    // The new account takes the running server's port as its server port.
    EXPECT_EQ(Stored(bobId).GetServerPort(), server_.Port());

    AddThroughDialog("bob");  // same name, type and (empty) address
    EXPECT_EQ(LastRefusal().first, "Failed to add this user.  User details must be unique in the user table.");
    EXPECT_EQ(LastRefusal().second.rfind("Username: an account named bob", 0), 0u);
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kAdding);
    Type("nameEdit", "bob2");
    // The click saves bob2 before moving, so the table then holds ann, bob and bob2: three
    // accounts.
    Click(annId_);  // leaving the row saves first
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
    EXPECT_EQ(dialog_->GetSelectedId(), annId_);
    EXPECT_EQ(server_.Document().GetSettings().GetUserCount(), 3);

    DoubleClick(annId_);
    Type("ipAddressEdit", "10.0.0.9");
    dialog_->SaveChanges();
    EXPECT_EQ(Stored(annId_).GetIpAddress(), "10.0.0.9");

    // Toggling twice returns the account to unlocked, and the row text follows the stored state.
    dialog_->ToggleLockStatus();
    EXPECT_TRUE(Stored(annId_).IsLockedOut());
    EXPECT_EQ(Row(annId_)->text(2), "Locked Out");
    dialog_->ToggleLockStatus();
    EXPECT_FALSE(Stored(annId_).IsLockedOut());

    Click(bobId);
    dialog_->DeleteUser();
    EXPECT_EQ(Texts().back(), "User bob will be deleted.  Proceed ?");
    EXPECT_EQ(notifier_.Received().back().buttons, platform::NotifyButtons::YesNo);  // a Yes/No box defaults to No
    EXPECT_FALSE(server_.StoredUser(bobId));
    EXPECT_EQ(Row(bobId), nullptr);
  });
}

// Port "70000" exceeds 65535, "8 0" is not a number, and 256 bytes are one more than a name may
// have.
TEST_F(EditUsersDlgTest, EachRefusalNamesItsFieldAndRule) {
  const std::string portRule = "Port: a port is a number from 0 to 65535, or empty";
  const std::string nameRule =
      "Username: a name cannot contain / \\ or control characters, be . or .., or begin with !";
  const struct {
    std::string name;
    const char* port;
    std::string field;
  } cases[] = {{"carl", "70000", portRule},
               {"carl", "8 0", portRule},
               {"bob/x", "", nameRule},
               {"..", "", nameRule},
               {std::string(256, 'c'), "", "Username: a name can be at most 255 bytes long"}};
  Run([&] {
    for (const auto& c : cases) {
      // After a refusal the dialog stays in adding with typed details, so the next AddNewUser asks
      // whether to save them. The queued No drops them, and it is queued before the No for the
      // help question because that question comes second.
      if (dialog_->IsModified()) notifier_.QueueAnswer(NotifyAnswer::No);  // drop the last try
      notifier_.QueueAnswer(NotifyAnswer::No);                             // no help
      AddThroughDialog(QString::fromStdString(c.name), c.port);
      EXPECT_EQ(LastRefusal(), std::make_pair(std::string(kInvalid), c.field)) << c.port;
      EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kAdding) << c.port;
    }
    // Only the leaving question gets an answer here, so the help question falls to the notifier's
    // default.
    notifier_.QueueAnswer(NotifyAnswer::No);
    AddThroughDialog("../carl");  // the default answer asks for help
    EXPECT_EQ(helpContext_, CEditUsersDlg::kUserDetailsHelpContext);
  });
  // Checked after the dialog has closed: none of the refused accounts was stored.
  EXPECT_EQ(server_.Document().GetSettings().GetUserCount(), 1);
}

// Enter saves from a field and keeps the dialog open. Escape or Close with unsaved edits asks
// first, and the answer decides both the save and the close.
TEST_F(EditUsersDlgTest, EnterSavesAndLeavingWithChangesAsks) {
  Run([&] {
    dialog_->AddNewUser();
    Type("nameEdit", "bob/x");
    Type("passwordEdit", "pw");
    notifier_.QueueAnswer(NotifyAnswer::No);  // no help
    // The refusal keeps the dialog open and in adding mode; only the details are refused.
    QTest::keyClick(Find("passwordEdit"), Qt::Key_Return);
    EXPECT_EQ(LastRefusal().second.rfind("Username:", 0), 0u);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kAdding);
    Type("nameEdit", "bob");
    QTest::keyClick(Find("passwordEdit"), Qt::Key_Return);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
    EXPECT_EQ(Stored(dialog_->GetSelectedId()).GetName(), "bob");
  });

  // Escape or Close with an edited address: Save (Yes), Discard (No) or Cancel.
  const struct {
    bool escape;
    NotifyAnswer answer;
    bool closes;
  } cases[] = {{true, NotifyAnswer::Yes, true},
               {true, NotifyAnswer::No, true},
               {true, NotifyAnswer::Cancel, false},
               {false, NotifyAnswer::Yes, true}};
  int address = 0;
  std::string saved;
  for (const auto& c : cases) {
    // Read before the dialog runs, so a discard or Cancel can be shown to leave the file byte for
    // byte as it was.
    const std::string before = UsersFile();
    const std::string typed = "10.0.0." + std::to_string(++address);
    Run([&] {
      DoubleClick(annId_);
      Type("ipAddressEdit", QString::fromStdString(typed));
      notifier_.QueueAnswer(c.answer);
      if (c.escape) {
        QTest::keyClick(Find("ipAddressEdit"), Qt::Key_Escape);
      } else {
        Find<QPushButton>("closeButton")->click();
      }
      EXPECT_EQ(Texts().back(), "Save changes to user ann?") << typed;
      EXPECT_EQ(dialog_->isVisible(), !c.closes) << typed;
      if (!c.closes) dialog_->accept();  // what Cancel kept is dropped by the next showing
    });
    if (c.answer == NotifyAnswer::Yes) {
      saved = typed;
    } else {
      EXPECT_EQ(UsersFile(), before) << typed;
    }
    EXPECT_EQ(Stored(annId_).GetIpAddress(), saved) << typed;
  }
}

// Enter on the focused certificate button makes a certificate, and Enter in the type box saves the
// new account.
TEST_F(EditUsersDlgTest, EnterPressesTheFocusedButtonAndSavesFromTheConnectionTypeBox) {
  chosenPath_ = scratch_ / "ann.wxc";
  Run([&] {
    Click(annId_);
    Find("certificateButton")->setFocus();
    QTest::keyClick(Find("certificateButton"), Qt::Key_Return);
    EXPECT_EQ(offeredName_.rfind("ann_", 0), 0u);

    dialog_->AddNewUser();
    Type("nameEdit", "cy");
    Type("passwordEdit", "pw");
    ChooseType(UserAccount::kTcpIp);
    Find("typeBox")->setFocus();
    QTest::keyClick(Find("typeBox"), Qt::Key_Enter);
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
    EXPECT_EQ(Stored(dialog_->GetSelectedId()).GetName(), "cy");
  });
}

// The plain certificate of `account` as the users file now holds it.
std::string ExpectedCertificate(const ServerSettings& settings, const UserAccount& account) {
  // Builds the two lines a certificate holds, the library line and the account line, with each
  // text field in double quotes, from the settings and the account as stored after the last
  // certificate.
  return "\"" + settings.GetLibraryName() + "\",16,\"" + settings.GetDefaultKey() + "\"\n" +
         std::to_string(account.GetId()) + ",\"" + account.GetName() + "\",\"" + account.GetPassword() + "\",\"" +
         account.GetKeyText() + "\",16,1,\"" + account.GetLogonCode() + "\",\"" + account.GetServerAddress() + "\"," +
         std::to_string(account.GetServerPort()) + ",\"" + account.GetIpAddress() + "\"," +
         std::to_string(account.GetPort()) + "\n";
}

// Makes ann's certificate twice. Only the second matches the stored account, because each
// certificate changes what is stored.
TEST_F(EditUsersDlgTest, CertificateHoldsTheSavedCodeAndKey) {
  chosenPath_ = scratch_ / "ann.wxc";
  std::string first;
  Run([&] {
    dialog_->CreateCertificate();
    ASSERT_EQ(CertificateFile::Read(chosenPath_, first), CertificateFile::ReadResult::Read);
    dialog_->CreateCertificate();
  });
  // The offered name is "ann_" followed by 14 more characters.
  EXPECT_EQ(offeredName_.size(), std::string("ann_").size() + 14);
  EXPECT_EQ(offeredName_.rfind("ann_", 0), 0u);
  EXPECT_EQ(Texts().back(), "Certificate " + chosenPath_ + " created successfully and is now operational");

  std::string second;
  ASSERT_EQ(CertificateFile::Read(chosenPath_, second), CertificateFile::ReadResult::Read);
  const UserAccount stored = Stored(annId_);
  EXPECT_EQ(second, ExpectedCertificate(server_.Document().GetSettings(), stored));
  EXPECT_EQ(server_.Document().GetSettings().GetDefaultKey().size(), 32u);
  EXPECT_EQ(stored.GetKeyText().size(), 32u);
  // The two certificates differ, and the first lacks the logon code stored now, so the second
  // creation replaced the code.
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find(stored.GetLogonCode()), std::string::npos);
  struct stat mode;
  ASSERT_EQ(::stat(chosenPath_.c_str(), &mode), 0);
  // Only the owner may read and write the certificate: mode 0600.
  EXPECT_EQ(mode.st_mode & 0777, 0600u);
}

// Every failure leaves the stored account, its code, key, lock and sessions as they were.
TEST_F(EditUsersDlgTest, FailedCertificateOrSaveChangesNothing) {
  const UserAccount before = Stored(annId_);
  chosenPath_ = scratch_ / "missing/ann.wxc";
  Run([&] {
    dialog_->CreateCertificate();
    // The missing folder fails the certificate write, and the message carries the system's error
    // text.
    EXPECT_EQ(Texts().back(), "Failed to write certificate " + chosenPath_ + ": No such file or directory");
    chosenPath_ = scratch_ / "ann.wxc";
    platform::AtomicFile::SetWriteHookForTesting([](std::size_t) { return false; });
    dialog_->CreateCertificate();   // the account is saved first, so its save is what fails
    EXPECT_EQ(Texts().back(), kSaveFailed);
    dialog_->ToggleLockStatus();
    EXPECT_EQ(Texts().back(), kSaveFailed);
    dialog_->DeleteUser();
    EXPECT_EQ(Texts().back(), kSaveFailed);
    // An edit not saved leaves the account and its sessions as they were.
    const std::uint64_t generation = server_.Document().GetSettings().FindUser(annId_)->GetSessionGeneration();
    DoubleClick(annId_);
    Type("ipAddressEdit", "10.0.0.9");
    dialog_->SaveChanges();
    EXPECT_EQ(Texts().back(), kSaveFailed);
    const UserAccount inMemory = server_.Document().GetSettings().FindUser(annId_).value();
    EXPECT_EQ(inMemory.GetIpAddress(), before.GetIpAddress());
    EXPECT_EQ(inMemory.GetSessionGeneration(), generation);
    platform::AtomicFile::SetWriteHookForTesting(nullptr);
  });
  // Neither try created the certificate file.
  EXPECT_FALSE(platform::fs::Exists(chosenPath_));
  const UserAccount after = Stored(annId_);
  EXPECT_EQ(after.GetLogonCode(), before.GetLogonCode());
  EXPECT_EQ(after.GetKeyText(), before.GetKeyText());
  EXPECT_FALSE(after.IsLockedOut());
}

// What a client takes from a certificate to log on.
struct Certificate {
  std::string defaultKey;
  int id = -1;
  std::string name;
  std::string password;
  std::string key;
  std::string code;
};

// Reads the fields in the order ExpectedCertificate writes them: library, a number, default key,
// id, name, password, key, two numbers and the logon code. The numbers and the library are read
// into locals and dropped. Each Read call returns the text left after its field.
Certificate Decode(const std::string& path) {
  std::string text;
  EXPECT_EQ(CertificateFile::Read(path, text), CertificateFile::ReadResult::Read);
  Certificate certificate;
  std::string library;
  int number = 0;
  text = ReadStringField(library, text);
  text = ReadIntField(number, text);
  text = ReadStringField(certificate.defaultKey, text);
  text = ReadIntField(certificate.id, text);
  text = ReadStringField(certificate.name, text);
  text = ReadStringField(certificate.password, text);
  text = ReadStringField(certificate.key, text);
  text = ReadIntField(number, text);
  text = ReadIntField(number, text);
  ReadStringField(certificate.code, text);
  return certificate;
}

// A certificate made during an edit must still log on after that edit is saved, so the save keeps
// the code and key the certificate holds.
TEST_F(EditUsersDlgTest, CertificateMadeWhileEditingStillLogsOnAfterSave) {
  chosenPath_ = scratch_ / "ann.wxc";
  Run([&] {
    DoubleClick(annId_);
    dialog_->CreateCertificate();
    Type("ipAddressEdit", "10.0.0.9");
    dialog_->SaveChanges();
    EXPECT_EQ(dialog_->GetMode(), CEditUsersDlg::kBrowsing);
  });
  const Certificate certificate = Decode(chosenPath_);
  EXPECT_EQ(Stored(annId_).GetIpAddress(), "10.0.0.9");

  // Builds a client only from what the certificate holds, then logs on against the running server.
  TestClient client(static_cast<std::uint32_t>(certificate.id), certificate.defaultKey, certificate.key);
  ASSERT_TRUE(client.Connect(server_.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(client.Logon(certificate.name, certificate.password, certificate.code, reply),
            TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
}

// Configures a file dialog without showing it and checks its title, label, suffix, filter and
// options.
TEST(EditUsersDlgFileDialogTest, AsksForACertificateWithoutOverwritePrompt) {
  QFileDialog dialog;
  CEditUsersDlg::PrepareCertificateFileDialog(dialog, "ann_20261208120000", "ann");
  EXPECT_EQ(dialog.windowTitle(), "Specify Certificate Name");
  EXPECT_EQ(dialog.labelText(QFileDialog::FileName), "Connection certificate of ann, for the user to import:");
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.defaultSuffix(), "wxc");
  EXPECT_EQ(dialog.nameFilters(), QStringList{"Certificate Files (*.wxc)"});
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_TRUE(dialog.selectedFiles().front().endsWith("/ann_20261208120000.wxc"));
}

}  // namespace
