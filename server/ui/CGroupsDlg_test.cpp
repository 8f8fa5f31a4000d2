/*
 * Tests the Groups dialog and its GroupEdit rule against a started test server that holds one
 * project, Plans. One test drives GroupEdit directly through its new, refused, saved, widened,
 * renamed and deleted states. Another presses the dialog's buttons step by step and checks two
 * things after each: the stored group, read through GroupAdministration, and the start of the last
 * message the scripted notifier received. The same notifier also gives the queued Yes and No
 * answers. Two tests show the dialog, to check the pane widths after New Group and that groups and
 * projects added outside the dialog appear while typed details and ticks stay.
 */
#include "server/ui/CGroupsDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"
#include "server/admin/GroupAdministration.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ServerProject.h"
#include "testsupport/TestServer.h"

namespace {

using platform::NotifyAnswer;

class GroupsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ServerProject created;
    ASSERT_EQ(server_.Document().CreateProject("", "Plans", "", created, false), 0);
    // plans_ is the project's full path, the library name joined to "Plans" by "->". The expected
    // stored texts and the dialog's ticks are compared against this form.
    plans_ = server_.Document().GetSettings().GetLibraryName() + "->Plans";
  }

  template <typename Widget = QWidget>
  Widget* Find(CGroupsDlg& dialog, const char* name) {
    // Looks up a control by the object name the dialog gives it. A missing one fails the test with
    // that name and yields null.
    Widget* widget = dialog.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // The stored group as "role subtree..."; "" when there is none.
  std::string Stored(const std::string& name) {
    std::string text;
    // A fresh GroupAdministration list is read on each call, so this sees what is saved rather
    // than what the dialog shows. For example, role author with Plans ticked gives "author
    // <library>->Plans".
    for (const GroupAdministration::GroupView& group : GroupAdministration(server_.Document()).List()) {
      if (group.name != name) continue;
      text = GroupRoleText(group.role);
      for (const std::string& subtree : group.subtrees) text += " " + subtree;
    }
    return text;
  }
  static std::vector<std::string> Listed(const QListWidget& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.push_back(list.item(i)->text().toStdString());
    return names;
  }
  // With nothing notified yet this is "". Since rfind(prefix, 0) on "" is 0 only for an empty
  // prefix, a step expecting a message then fails.
  std::string LastText() const { return notifier_.Received().empty() ? "" : notifier_.Received().back().text; }

  platform::ui::ScriptedNotifier notifier_;
  TestServer server_;
  std::string plans_;
};

TEST_F(GroupsDlgTest, TheEditRuleMakesNewGroupsChangesStoredOnesAndAsksBeforeWidening) {
  GroupEdit edit(server_.Document());
  EXPECT_FALSE(edit.CanSave());
  edit.StartNew();
  EXPECT_TRUE(edit.CanSave() && !edit.CanChangeShown());
  EXPECT_EQ(edit.SaveQuestion({}, false), "");   // a new group may cover the whole library
  // The name rule refuses "../x". The edit stays new, so the next Save adds a group again.
  EXPECT_FALSE(edit.Save("../x", "reader", {}).done);
  EXPECT_TRUE(edit.IsNew());   // refused: still new
  ASSERT_TRUE(edit.Save("Roofers", "author", {plans_}).done);
  EXPECT_EQ(edit.GetShown(), "Roofers");
  EXPECT_EQ(Stored("Roofers"), "author " + plans_);
  // coveredProjects true stands for the Plans subtree the group had. With none ticked, this is the
  // only case that asks.
  EXPECT_EQ(edit.SaveQuestion({}, true), "With no project ticked, Roofers covers the whole library. Save it so?");
  EXPECT_EQ(edit.SaveQuestion({plans_}, true), "");
  // For a stored group, Save sets the shown group, so the name passed is not used. Empty ticks
  // leave the role alone, giving "publisher".
  ASSERT_TRUE(edit.Save("ignored for a stored group", "publisher", {}).done);
  EXPECT_EQ(Stored("Roofers"), "publisher");
  ASSERT_TRUE(edit.Rename("Roof team").done);
  EXPECT_EQ(edit.GetShown(), "Roof team");
  ASSERT_TRUE(edit.Delete().done);
  EXPECT_EQ(Stored("Roof team"), "");
  // A done Delete leaves no group shown, so Rename and Delete have nothing to act on.
  EXPECT_FALSE(edit.CanChangeShown());

  const struct {
    std::vector<std::string> ticked;
    std::string note;
  } notes[] = {
      {{}, "None ticked: the whole library."},
      {{"L->A"}, "Covers L->A and its sub-projects."},
      {{"L->A", "L->B"}, "Covers these 2 projects: L->A, L->B, each with its sub-projects."},
  };
  // One tick names the path alone. Two or more are counted and joined by ", ".
  for (const auto& n : notes) EXPECT_EQ(GroupEdit::CoverageNote(n.ticked), n.note);
}

TEST_F(GroupsDlgTest, NewGroupBlanksTheDetailsAndEachButtonChangesTheStoredGroups) {
  CGroupsDlg dialog(server_.Document());
  auto* name = Find<QLineEdit>(dialog, "groupName");
  auto* plans = Find<QTreeWidget>(dialog, "groupProjects")->topLevelItem(0);
  // QLineEdit::setText does not emit textEdited, which Qt sends only for user edits, so the test
  // emits it as typing would.
  const auto type = [&](const char* text) {
    name->setText(text);
    emit name->textEdited(name->text());
  };
  // It opens on the first group, with its details.
  const QString first = Find<QListWidget>(dialog, "groupList")->item(0)->text();
  EXPECT_EQ(name->text(), first);
  EXPECT_EQ(Find<QLabel>(dialog, "groupHeading")->text(), "Group " + first);
  EXPECT_FALSE(Find<QLabel>(dialog, "coverageNote")->text().isEmpty());
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string group;
    std::string stored;     // "": gone
    std::string lastText;   // how the last message begins
  };
  // The steps share one dialog and run in order. For example, rename selects the Roofers the first
  // step saved while the refused new group is still being edited.
  const Step steps[] = {
      {"new, then save",
       [&] {
         dialog.NewGroup();
         EXPECT_EQ(name->text(), "");
         EXPECT_TRUE(Find<QListWidget>(dialog, "groupList")->selectedItems().isEmpty());
         EXPECT_FALSE(Find<QPushButton>(dialog, "renameButton")->isEnabled());
         EXPECT_EQ(Find<QLabel>(dialog, "coverageNote")->text(), "None ticked: the whole library.");
         type("Roofers");
         Find<QComboBox>(dialog, "groupRole")->setCurrentIndex(1);
         plans->setCheckState(0, Qt::Checked);
         EXPECT_EQ(Find<QLabel>(dialog, "coverageNote")->text().toStdString(),
                   "Covers " + plans_ + " and its sub-projects.");
         dialog.SaveGroup();
         EXPECT_EQ(Find<QListWidget>(dialog, "groupList")->currentItem()->text(), "Roofers");
       },
       "Roofers", "author " + plans_, ""},
      {"a name against the rule",
       [&] {
         dialog.NewGroup();
         type("../x");
         dialog.SaveGroup();
       },
       "../x", "", "Group name: "},
      {"rename",
       [&] {
         notifier_.QueueAnswer(NotifyAnswer::Yes);   // gives up the refused new group
         // Selecting another row while the refused new group's details are unsaved brings the
         // give-up question, answered Yes above.
         Find<QListWidget>(dialog, "groupList")->findItems("Roofers", Qt::MatchExactly).front()->setSelected(true);
         type("Roof team");
         dialog.RenameGroup();
       },
       "Roof team", "author " + plans_, "Give up the changes to the new group"},
      {"widening to the whole library asks; No keeps it",
       [&] {
         // Unticking Plans would widen Roof team to the whole library. The No queued next leaves
         // "author" with Plans stored.
         plans->setCheckState(0, Qt::Unchecked);
         notifier_.QueueAnswer(NotifyAnswer::No);
         dialog.SaveGroup();
       },
       "Roof team", "author " + plans_, "With no project ticked"},
      {"delete asks; Yes deletes",
       [&] {
         notifier_.QueueAnswer(NotifyAnswer::Yes);
         dialog.DeleteGroup();
       },
       "Roof team", "", "Delete the group Roof team?"},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(Stored(step.group), step.stored) << step.what;
    // rfind with position 0 returns 0 only when LastText begins with the expected text.
    EXPECT_EQ(LastText().rfind(step.lastText, 0), 0u) << step.what << ": " << LastText();
  }
}

// New Group's heading is longer than a group's: the panes keep their widths.
TEST_F(GroupsDlgTest, NewGroupKeepsTheGroupListAsWideAsBefore) {
  CGroupsDlg dialog(server_.Document());
  dialog.show();
  auto* list = Find<QListWidget>(dialog, "groupList");
  // Events are processed so the layout has given the list its width before it is measured.
  QApplication::processEvents();
  const int width = list->width();
  dialog.NewGroup();
  QApplication::processEvents();
  EXPECT_EQ(list->width(), width);
  EXPECT_EQ(Find<QLabel>(dialog, "groupHeading")->width(), Find<QTreeWidget>(dialog, "groupProjects")->width());
  dialog.hide();
}

TEST_F(GroupsDlgTest, TheOpenDialogShowsGroupsAndProjectsTheShellAddedAndKeepsWhatIsTyped) {
  CGroupsDlg dialog(server_.Document());
  dialog.show();
  auto* list = Find<QListWidget>(dialog, "groupList");
  auto* projects = Find<QTreeWidget>(dialog, "groupProjects");
  dialog.NewGroup();
  auto* name = Find<QLineEdit>(dialog, "groupName");
  name->setText("Typed");
  emit name->textEdited(name->text());
  projects->topLevelItem(0)->setCheckState(0, Qt::Checked);

  ASSERT_TRUE(GroupAdministration(server_.Document()).Add("FromShell", "reader", {}).done);
  ServerProject created;
  ASSERT_EQ(server_.Document().CreateProject("", "Drawings", "", created, false), 0);
  // Changes made outside the dialog reach it only through its periodic watch, so the test waits up
  // to 20 seconds for both the new group and a second top-level project.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::vector<std::string> names = Listed(*list);
        return std::find(names.begin(), names.end(), "FromShell") != names.end() && projects->topLevelItemCount() == 2;
      },
      20000));
  EXPECT_EQ(name->text(), "Typed");
  // The refresh keeps the Plans tick made before it, as well as the typed name.
  EXPECT_EQ(projects->findItems("Plans", Qt::MatchExactly).front()->checkState(0), Qt::Checked);
  dialog.hide();
}

}  // namespace
