/*
 * Runs NewLibraryTls::Prepare for three starts, each in a fresh scratch folder. Only the first
 * start may leave TLS required, with a fingerprint that the outcome line names; the other two must
 * change nothing and report an empty line.
 */
#include "server/engine/runtime/NewLibraryTls.h"

#include <gtest/gtest.h>

#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ServerSettings.h"
#include "server/store/TlsSettings.h"

namespace {

TEST(NewLibraryTlsTest, OnlyALibraryAboutToBeMadeStartsWithTlsRequired) {
  struct Case {
    const char* name;
    bool usersFile;      // the root holds a library already
    bool rootRecorded;   // the working folder names a root already
    bool required;
  };
  // Each later case sets just one of the two signs Prepare looks for, so each sign is shown to be
  // enough on its own.
  const Case cases[] = {
      {"first start", false, false, true},
      {"a library made earlier", true, false, false},
      {"a root recorded earlier", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScratchFolder folder;
    const std::string root = folder / "library";
    if (c.usersFile) {
      ASSERT_TRUE(platform::fs::CreateFolder(root));
      folder.Put(std::string("library/") + ServerSettings::kUsersFileName, "");
    }
    // The recorded path only has to exist as a file; Prepare reads no more than whether it exists.
    if (c.rootRecorded) folder.Put(CWexmoorDoc::kRootPathFileName, folder / "elsewhere");
    const NewLibraryTls::Outcome outcome = NewLibraryTls::Prepare(folder.Path(), root, "host");
    EXPECT_TRUE(outcome.ok) << outcome.line;
    // Load has to give settings even where Prepare saved none, so the untouched cases still read
    // as a mode other than Required with an empty fingerprint.
    const std::optional<TlsSettings> settings = TlsSettings::Load(root);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->GetMode() == TlsSettings::Mode::Required, c.required);
    EXPECT_EQ(!TlsSettings::Fingerprint(root).empty(), c.required);
    if (c.required) {
      EXPECT_NE(outcome.line.find(TlsSettings::Fingerprint(root)), std::string::npos) << outcome.line;
    } else {
      EXPECT_EQ(outcome.line, "");
    }
  }
}

}  // namespace
