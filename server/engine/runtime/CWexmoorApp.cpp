/*
 * Starts and stops the server application. InitInstance loads both built-in keys into the codec
 * and seeds the root-path file. It then installs the new document as the global one while it tries
 * to start, and keeps it only when that start succeeds. The console, notes sink and companion are
 * built after that, and ExitInstance takes them down in reverse order.
 */
#include "server/engine/runtime/CWexmoorApp.h"

#include "common/BuiltInKeys.h"
#include "common/FileHelpers.h"
#include "common/RecordFields.h"
#include "platform/AtomicFile.h"
#include "platform/fs.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"

namespace {

constexpr int kXorKey = 1;

}  // namespace

void CWexmoorApp::SeedRootPathFile(const std::string& workingFolder, const std::string& rootPath) {
  const std::string file = workingFolder + "/" + CWexmoorDoc::kRootPathFileName;
  std::int64_t size = 0;
  // A missing file makes FileSize fail, so the file is seeded; a file with any bytes, or an empty
  // rootPath, leaves everything untouched.
  if (rootPath.empty() || (platform::fs::FileSize(file, size) && size > 0)) return;
  CreateFolderPath(rootPath);
  // The record is written as the root path, then an empty string field, then a false flag, each
  // appended to the text before it.
  platform::AtomicFile::Write(file, AppendBoolField(false, AppendStringField("", AppendStringField(rootPath, ""))));
}

CWexmoorApp::CWexmoorApp() = default;

CWexmoorApp::~CWexmoorApp() { ExitInstance(); }

bool CWexmoorApp::InitInstance(const StartOptions& options) {
  ResetCounts();
  codec_.Reset();
  const BuiltInKey settingsKey = SettingsBuiltInKey();
  const BuiltInKey certificateKey = CertificateBuiltInKey();
  codec_.Add(static_cast<int>(settingsKey.size()), settingsKey.data(), kXorKey);
  codec_.Add(static_cast<int>(certificateKey.size()), certificateKey.data(), kXorKey);

  auto document =
      std::make_unique<CWexmoorDoc>(CWexmoorDoc::Setup{options.workingFolder, options.lockFolder, certificateKey});
  SeedRootPathFile(document->GetWorkingFolder(), options.rootPath);
  // The previous global document is kept so a refused start can put it back.
  CWexmoorDoc* const previous = CWexmoorDoc::GetDocument();
  CWexmoorDoc::SetDocument(document.get());
  if (!document->OnNewDocument()) {
    CWexmoorDoc::SetDocument(previous);  // a refused start leaves a running server's document in place
    startProblem_ = document->GetStartProblem();
    startMayWork_ = document->WasRefusedByAnother();
    return false;
  }
  document_ = std::move(document);
  document_->StartCheckedOutWalk();   // "checked-out" answers at once from then on
  console_ = std::make_unique<ServerConsole>(*this, *document_);
  console_->Start();
  document_->StartLeftoverSweep();    // after a kill: the project folders, while requests are served
  // After the listener has started: the notices of start-up never hold it up.
  document_->GetNotes().SetSink([console = console_.get()](const std::string& line) { console->AddStatusLine(line); });
  if (companionStarter_) companion_ = companionStarter_(*this);
  return true;
}

void CWexmoorApp::ExitInstance() {
  companion_.reset();
  if (console_) console_->Shutdown();
  // The sink captures a raw console pointer, so it is cleared before console_ is reset; a note
  // logged after that would otherwise call into a destroyed console.
  if (document_) document_->GetNotes().SetSink(nullptr);
  console_.reset();
  document_.reset();   // saves the users and root-path files
  WaitForThreadCount(0, kThreadWaitBound);
}

CWexmoorDoc* CWexmoorApp::GetDocument() { return CWexmoorDoc::GetDocument(); }
