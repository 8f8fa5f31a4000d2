#pragma once
// A client application of a benchmark: opened on a library of the test server, its
// passes run as its main window runs them while the benchmark waits for its replies.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "platform/ScratchFolder.h"
#include "testsupport/TestServer.h"

namespace bench {

constexpr auto kClientReplyLimit = std::chrono::seconds(120);
// The main window's safety net: a pass at least this often.
constexpr auto kSafetyPass = std::chrono::seconds(1);

// The main window's loop in small, on the benchmark's thread: a pass whenever a
// link or the application asks for one (and on the safety net), nothing between.
class PassLoop {
 public:
  explicit PassLoop(CBrannockApp& app) : app_(app) {
    app_.GetOpenLibraries().GetPassRequests().SetHook([this] {
      std::lock_guard lock(mutex_);
      asked_ = true;
      wake_.notify_one();
    });
  }
  ~PassLoop() { app_.GetOpenLibraries().GetPassRequests().SetHook(nullptr); }
  PassLoop(const PassLoop&) = delete;
  PassLoop& operator=(const PassLoop&) = delete;

  // Runs passes until `done`, for at most kClientReplyLimit.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kClientReplyLimit;
    for (;;) {
      app_.DoProcessing();
      ++passes_;
      if (done()) return true;
      std::unique_lock lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return done();
      wake_.wait_until(lock, std::min(end, now + kSafetyPass), [this] { return asked_; });
      asked_ = false;
    }
  }
  // Passes run so far, asked for or not.
  long long Passes() const { return passes_; }

 private:
  CBrannockApp& app_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  long long passes_ = 0;
};

// Runs `app`'s passes as its main window would until `done`, for at most kClientReplyLimit.
inline bool PassUntil(CBrannockApp& app, const std::function<bool()>& done) { return PassLoop(app).RunUntil(done); }

// Starts an application in `folder` whose user imports the certificate of account
// `userId` and opens its library (`doc`); none, with `failure` naming the step that
// failed, when it could not.
inline std::unique_ptr<CBrannockApp> OpenLibraryClient(const TestServer& server, int userId,
                                                       const platform::ScratchFolder& folder, CBrannockDoc*& doc,
                                                       const char*& failure) {
  const std::string certificate = folder / "bench.wxc";
  if (!server.WriteCertificate(userId, certificate)) {
    failure = "no certificate";
    return nullptr;
  }
  auto app = std::make_unique<CBrannockApp>(folder.Path(), "login");
  if (!app->InitInstance()) {
    failure = "the client did not start";
    return nullptr;
  }
  if (app->ImportCertificate(certificate) != CertificateImport::Result::Imported) {
    failure = "import refused";
    return nullptr;
  }
  doc = CBrannockDoc::VisitLibrary(*app, "0");
  if (doc == nullptr) {
    failure = "the library did not open";
    return nullptr;
  }
  return app;
}

}  // namespace bench
