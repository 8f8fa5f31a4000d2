#pragma once
// The server application: the host of its connection engines (their request
// handler and counters), the application's key list (settings key 0, certificate
// key 1), and the order of start-up and exit: document start-up, then the console;
// at exit the console's shutdown, the document's save, then the wait for threads.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/Codec.h"
#include "server/engine/connections/EngineHost.h"

class CWexmoorDoc;
class ServerConsole;

class CWexmoorApp : public EngineHost {
 public:
  struct StartOptions {
    std::string workingFolder;  // holds "WexmoorRootPath.wxf"; empty: the process's
    std::string lockFolder;     // instance-guard lock files; empty: the platform's default
    std::string rootPath;       // library root used only when the root-path file is missing or empty
  };

  // How long the exit waits for connection threads at most (10000 x 5 ms).
  static constexpr std::chrono::milliseconds kThreadWaitBound{50000};

  CWexmoorApp();
  // Runs ExitInstance when the application is still running.
  ~CWexmoorApp();
  CWexmoorApp(const CWexmoorApp&) = delete;
  CWexmoorApp& operator=(const CWexmoorApp&) = delete;

  // Start-up: counters, the two built-in keys, the document and its start-up, then
  // the console. False (nothing left running) when the document refuses to start.
  bool InitInstance(const StartOptions& options);
  // Why the last InitInstance gave false, and whether a later start may work (another
  // instance held the library then).
  const std::string& GetStartProblem() const { return startProblem_; }
  bool StartMayWorkLater() const { return startMayWork_; }
  // Exit: console shutdown, document save, wait for the connection threads.
  void ExitInstance();
  // Gives a new installation the root it was started with: writes the root-path
  // file of `workingFolder` only when it is missing or empty.
  static void SeedRootPathFile(const std::string& workingFolder, const std::string& rootPath);

  // The server document, or null when none is set.
  static CWexmoorDoc* GetDocument();
  ServerConsole* GetConsole() { return console_.get(); }
  Codec& GetCodec() { return codec_; }

  // What runs beside the console while the server runs (the administration
  // socket): made once the console has started, dropped before it shuts down.
  using Companion = std::shared_ptr<void>;
  using CompanionStarter = std::function<Companion(CWexmoorApp& app)>;
  void SetCompanionStarter(CompanionStarter starter) { companionStarter_ = std::move(starter); }

 private:
  Codec codec_;
  std::unique_ptr<CWexmoorDoc> document_;
  std::unique_ptr<ServerConsole> console_;
  CompanionStarter companionStarter_;
  Companion companion_;
  std::string startProblem_;
  bool startMayWork_ = false;
};
