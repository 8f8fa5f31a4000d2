#include "client/document/DoneNotice.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Operation = DoneNotice::Operation;

TEST(DoneNotice, EachOperationSaysWhatItDidAndHowMany) {
  const struct {
    std::function<void(DoneNotice&)> replies;
    std::string expected;
  } cases[] = {
      {[](DoneNotice&) {}, ""},
      {[](DoneNotice& n) {   // the first folder is named; a failed project is said
         n.Count(Operation::kRetrieve, "/w/plans", 3, 0);
         n.Count(Operation::kRetrieve, "/w/plans/sub", 2, 1);
         n.CountFailed();
       },
       "Retrieved 5 files into /w/plans, 1 not placed, 1 project failed"},
      {[](DoneNotice& n) {   // an add whose every step failed still says all three counts
         n.SetOperation(Operation::kAdd, "/w/a");
         n.CountFailed();
       },
       "Add to Library: 0 documents added, 0 refused, 1 folder failed"},
      {[](DoneNotice& n) {   // a publication drops its own retrievals and takes its edition's name
         n.Count(Operation::kRetrieve, "/w", 4, 0);
         n.Count(Operation::kPublish, "", 6, 1);
         n.Count(Operation::kRetrieve, "/w", 4, 0);
         n.SetOperation(Operation::kPublish, "First");
       },
       "Published \"First\" with 6 documents, 1 refused"},
      {[](DoneNotice& n) {   // the versions a check-out got other than listed come first
         n.Count(Operation::kCheckOut, "/w/specs", 2, 0);
         n.AddNotes({"spec4: version 3 checked out; your list showed 2"});
         n.Count(Operation::kCheckOut, "/w/specs", 1, 0);
         n.AddNotes({"spec9: version 5 checked out; your list showed 4"});
       },
       "spec4: version 3 checked out; your list showed 2; spec9: version 5 checked out; your list showed 4. "
       "Checked out 3 files into /w/specs"},
      {[](DoneNotice& n) { n.Count(Operation::kUndoCheckOut, "/w", 1, 1); },
       "Undid the check-out of 1 document, 1 refused"},
      {[](DoneNotice& n) { n.Count(Operation::kDelete, "\"Plans\"", 2, 0); },
       "Deleted 2 documents from the project \"Plans\""},
  };
  for (const auto& c : cases) {
    DoneNotice notice;
    c.replies(notice);
    EXPECT_EQ(notice.Text(), c.expected);
  }
}

}  // namespace
