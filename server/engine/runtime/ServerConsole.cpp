/*
 * Runs the windowless console. Start fills the status lines and runs StartSockets on a listener
 * thread. That thread calls back through the ListenerHost methods to list engines, hand over
 * connection threads, mark connections ended and report its state. Three locks split the state:
 * the document's queue section guards the connection map and the active count, textMutex_ guards
 * the display texts, and listenerMutex_ with listenerChanged_ guards the listener state. Tick
 * refreshes the texts, ends the sessions of changed accounts and reaps ended connections. Shutdown
 * stops the listener before the engines, then joins and deletes everything.
 */
#include "server/engine/runtime/ServerConsole.h"

#include <algorithm>
#include <cstdio>

#include "platform/CriticalSection.h"
#include "platform/MemoryPools.h"
#include "server/engine/connections/RTE.h"
#include "server/engine/connections/StartSockets.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/store/CWexmoorDoc.h"

namespace {

std::string ActiveUserText(int active) { return "Active user count is " + std::to_string(active); }

}  // namespace

ServerConsole::ServerConsole(EngineHost& engines, CWexmoorDoc& document) : engines_(engines), document_(document) {}

ServerConsole::~ServerConsole() { Shutdown(); }

// A week is 10080 minutes and a day is 1440. For example, 1501 minutes gives 0 weeks, 1 day
// (1501/1440), 1 hour (1501/60 = 25, and 25 % 24 = 1) and 1 minute (1501 % 60).
std::string ServerConsole::FormatUpTime(unsigned minutes) {
  // This leaves room for the fixed words plus four values of up to ten digits each, so snprintf
  // never cuts the text short.
  char text[128];
  std::snprintf(text, sizeof text, "Up Time is %u week(s), %u day(s), %u hour(s), %u minute(s)", minutes / 10080,
                (minutes / 1440) % 7, (minutes / 60) % 24, minutes % 60);
  return text;
}

// --- start, tick, shutdown ------------------------------------------------------

void ServerConsole::Start() {
  ServerSettings& settings = document_.GetSettings();
  // Before the machine line, so that it names the address certificates carry.
  const bool hostNameUnknown = !FollowHostName(settings);
  {
    // All the fixed lines go in under one lock, so a reader never sees only part of them.
    // GetActiveUserCount below takes the queue section while textMutex_ is held.
    std::lock_guard<std::mutex> lock(textMutex_);
    startTime_.SetNow();
    statusLines_.push_back("Wexmoor started at " + startTime_.FormatForDisplay(6));
    statusLines_.push_back("Library Name is " + settings.GetLibraryName());
    statusLines_.push_back("Library root path is [" + document_.GetRootPath() + "]");
    statusLines_.push_back("Machine name is " + settings.GetServerAddress());
    listeningPort_ = settings.GetPort();
    statusLines_.push_back("Listening port is " + std::to_string(listeningPort_));
    upTimeText_ = FormatUpTime(0);
    activeUserText_ = ActiveUserText(GetActiveUserCount());
  }
  // This stays outside the block because AddStatusLine locks textMutex_ itself, and std::mutex
  // cannot be locked twice by the same thread.
  if (hostNameUnknown) AddStatusLine("Host name look-up failed; the machine name is kept");
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    // Starting keeps WaitForListener waiting until the listener thread reports Listening,
    // WaitingForPort or Failed.
    listenerState_ = ListenerState::Starting;
  }
  // The flag is cleared before the thread exists, so StartSockets never sees a stop left from an
  // earlier state.
  listenerStop_ = false;
  listener_ = std::thread(StartSockets, this);
}

// The user ids are gathered under the queue section and looked up after it is released, so the
// settings are never read while the section is held.
std::vector<std::string> ServerConsole::GetLoggedOnUserNames() const {
  std::vector<std::uint32_t> userIds;
  {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    for (const auto& [number, connection] : connections_) {
      if (connection.engine && !connection.engine->IsFinished() && connection.engine->IsLoggedOn()) {
        userIds.push_back(connection.engine->GetUserIdentity().GetUserId());
      }
    }
  }
  std::vector<std::string> names;
  for (const std::uint32_t id : userIds) {
    // An id whose account has gone since logon gives no name and is skipped.
    if (const std::optional<UserAccount> account = document_.GetSettings().FindUser(static_cast<int>(id))) {
      names.push_back(account->GetName());
    }
  }
  return names;
}

// Works in three phases. It notes each live session's number, user and logon generation under the
// queue section, then checks them against the settings outside it. Finally it retakes the section
// and ends only the connections that are still in the noted session.
void ServerConsole::EndChangedSessions() {
  struct Session {
    std::int32_t number;
    int userId;
    std::uint64_t generation;
  };
  std::vector<Session> sessions;
  {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    for (const auto& [number, connection] : connections_) {
      const RTE* engine = connection.engine.get();
      // Connections that are finished, not logged on or already stopping are passed over, so none
      // is ended twice.
      if (engine == nullptr || engine->IsFinished() || !engine->IsLoggedOn() || engine->IsStopRequested()) continue;
      sessions.push_back({number, static_cast<int>(engine->GetUserIdentity().GetUserId()),
                          engine->GetLogonSession().GetGeneration()});
    }
  }
  // The settings are read outside the queue section, as everywhere.
  std::erase_if(sessions, [this](const Session& session) {
    // Sessions still current are dropped, which leaves only those whose account changed.
    return LogonSession::IsCurrent(document_.GetSettings(), session.userId, session.generation);
  });
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  for (const Session& session : sessions) {
    const auto found = connections_.find(session.number);
    // While the section was released, the connection may have been reaped or marked ended.
    if (found == connections_.end() || found->second.ended) continue;
    RTE& engine = *found->second.engine;
    // A connection that logged on again since was not what was checked.
    if (!engine.IsLoggedOn() || engine.GetUserIdentity().GetUserId() != static_cast<std::uint32_t>(session.userId) ||
        engine.GetLogonSession().GetGeneration() != session.generation) {
      continue;
    }
    // The refusal is queued before Stop, so the client is told why the session ended. Its stamp
    // takes the engine's next reply number.
    Msg notice;
    notice.SetMessageId(MSGID_LOGON_REFUSED);
    notice.SetReplyStamp(static_cast<std::uint32_t>(engine.NextReplyNumber()));
    notice.SetBody(RequestDispatcher::kSessionEndedText);
    engine.QueueMessage(notice);
    engine.Stop();
  }
}

// The user lines list the logged-on names first, then each locked-out account as "name (Locked
// out)".
void ServerConsole::Tick() {
  document_.GetNotes().Flush(false);   // sums of refused logons whose minute is over
  EndChangedSessions();
  DateTime now;
  now.SetNow();
  std::vector<std::string> lines = GetLoggedOnUserNames();
  int active = 0;
  {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    active = activeUserCount_;
  }
  const ServerSettings& settings = document_.GetSettings();
  int locked = 0;
  for (int i = 0; i < settings.GetUserCount(); ++i) {
    const std::optional<UserAccount> account = settings.GetUser(i);
    if (account && account->IsLockedOut()) {
      lines.push_back(account->GetName() + " (Locked out)");
      ++locked;
    }
  }
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    // The up time is whole minutes since Start, for example 61 minutes gives "0 week(s), 0 day(s),
    // 1 hour(s), 1 minute(s)".
    upTimeText_ = FormatUpTime(now.MinutesBetween(startTime_));
    userLines_ = std::move(lines);
    // With 3 active and 0 locked out this gives "Active user count is 3,       Locked out user
    // count is 0".
    activeUserText_ = ActiveUserText(active) + ",       Locked out user count is " + std::to_string(locked);
  }
  // Reaping runs after the texts are set, and it joins threads outside every lock.
  ReapEndedConnections();
}

void ServerConsole::Shutdown() {
  // A second call, such as the destructor's after an explicit Shutdown, returns at once.
  if (shutDown_) return;
  shutDown_ = true;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    // The flag and the socket shutdown are set under the same lock as ReportListening. A socket
    // reported after this point is therefore shut there, and the listener cannot block on it.
    listenerStop_ = true;
    if (listeningSocket_ != nullptr) listeningSocket_->Shutdown();
  }
  // Wake breaks the listener's socket wait. notify_all ends any PauseUnlessStopping, whose
  // predicate reads listenerStop_. The join below then ends.
  listenerWake_.Wake();
  listenerChanged_.notify_all();
  if (listener_.joinable()) listener_.join();
  {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    // The engines are stopped only after the listener has been joined, so the listener thread is
    // gone before the engines are stopped.
    for (auto& [number, connection] : connections_) {
      if (connection.engine) connection.engine->Stop();
    }
  }
  // Every entry is taken, ended or not. Finish joins outside the queue section, because a
  // connection thread that is ending still needs that section for ConnectionEnded.
  std::vector<ConnectionMap::node_type> all = TakeConnections(false);
  Finish(all);
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    userLines_.clear();
  }
  // Set last, once no listener or connection thread is left.
  serverClosed_ = true;
}

// --- engine list ------------------------------------------------------------------

void ServerConsole::ChangeActiveUserCount(int delta) {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  // delta may be negative; the value is changed and read only under this section.
  activeUserCount_ += delta;
}

bool ServerConsole::AddEngine(std::int32_t number, std::unique_ptr<RTE> engine) {
  // operator[] creates the entry when AddConnectionThread has not done so already, so the two
  // calls may come in either order.
  try {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    connections_[number].engine = std::move(engine);
    return true;
  } catch (const std::bad_alloc&) {
    // The failed allocation happens before the move, so the engine parameter still owns the engine
    // and deletes it on return.
    return false;
  }
}

void ServerConsole::AddConnectionThread(std::int32_t number, std::thread thread) {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  connections_[number].thread = std::move(thread);
}

void ServerConsole::DropUnstartedConnection(std::int32_t number) {
  ConnectionMap::node_type dropped;
  {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    // The node leaves the map under the section. `dropped` is destroyed on return, after the
    // section is released.
    dropped = connections_.extract(number);
  }
  // The engine is deleted outside the section: it closes its connection.
}

void ServerConsole::ConnectionEnded(std::int32_t number) {
  {
    platform::CriticalSection::Lock hold(document_.GetQueueSection());
    // The entry stays in the map; TakeConnections(true) picks it up once its thread can be joined.
    connections_[number].ended = true;
  }
  // Its place is free and its thread waits to be joined.
  listenerWake_.Wake();
}

void ServerConsole::ReapEndedConnections() {
  // Only ended entries whose thread was handed over are taken; the others wait for a later call.
  std::vector<ConnectionMap::node_type> ended = TakeConnections(true);
  if (ended.empty()) return;
  Finish(ended);
  // The last connection has gone: what the connections held is freed, but the
  // pools keep it until freeing reaches their trim step, which an idle server never does.
  if (GetListedEngineCount() == 0) platform::HandBackFreeMemory();
}

std::vector<ServerConsole::ConnectionMap::node_type> ServerConsole::TakeConnections(bool endedOnly) {
  std::vector<ConnectionMap::node_type> taken;
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  // next is saved before extract, because extract invalidates `it`.
  for (auto it = connections_.begin(); it != connections_.end();) {
    const Connection& connection = it->second;
    // A thread not handed over yet cannot be joined: it stays for a later round.
    const bool take = !endedOnly || (connection.ended && connection.thread.joinable());
    auto next = std::next(it);
    if (take) taken.push_back(connections_.extract(it));
    it = next;
  }
  return taken;
}

// Joins first, so no engine is freed under its own thread.
void ServerConsole::Finish(std::vector<ConnectionMap::node_type>& taken) {
  for (ConnectionMap::node_type& node : taken) {
    if (node.mapped().thread.joinable()) node.mapped().thread.join();
    node.mapped().engine.reset();
  }
  // Clearing destroys the emptied nodes.
  taken.clear();
}

int ServerConsole::GetActiveUserCount() const {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  return activeUserCount_;
}

std::size_t ServerConsole::GetListedEngineCount() const {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  std::size_t count = 0;
  // Entries holding an engine are counted, ended ones included; an entry with only a thread is
  // not.
  for (const auto& [number, connection] : connections_) count += connection.engine ? 1 : 0;
  return count;
}

int ServerConsole::GetLiveConnectionThreadCount() const {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  int count = 0;
  // Every entry not marked ended counts, including one whose thread has not been handed over yet.
  for (const auto& [number, connection] : connections_) count += connection.ended ? 0 : 1;
  return count;
}

namespace {

// A stranger is a connected engine that is not logged on, not stopping or finished, and not
// waiting to be refused.
bool IsStranger(const RTE& engine) {
  return !engine.IsFinished() && engine.IsConnected() && !engine.IsLoggedOn() && !engine.IsStopRequested() &&
         !engine.IsAwaitingRefusal();
}

}  // namespace

int ServerConsole::GetStrangerCount() const {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  int count = 0;
  for (const auto& [number, connection] : connections_) count += connection.engine && IsStranger(*connection.engine);
  return count;
}

// stalled and quiet first act as thresholds, then as running maxima: each engine that qualifies
// raises the bar. For example, with stalled = 1000 ms, an engine stalled 1500 ms sets the bar to
// 1500, and a later one stalled 1200 ms is not chosen. With >=, the later of two equal times in
// map order wins.
bool ServerConsole::StopNoisiestStranger(std::chrono::milliseconds stalled, std::chrono::milliseconds quiet) {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  RTE* stalledLongest = nullptr;
  RTE* quietLongest = nullptr;
  for (const auto& [number, connection] : connections_) {
    if (!connection.engine || !IsStranger(*connection.engine)) continue;
    RTE* engine = connection.engine.get();
    const std::chrono::milliseconds quietFor = engine->QuietFor();
    if (engine->IsWaitingMidMessage() && quietFor >= stalled) {
      stalled = quietFor;
      stalledLongest = engine;
    } else if (!engine->IsWaitingMidMessage() && quietFor >= quiet) {
      quiet = quietFor;
      quietLongest = engine;
    }
  }
  // An engine stalled mid-message is stopped in preference to one that is only quiet.
  RTE* chosen = stalledLongest != nullptr ? stalledLongest : quietLongest;
  if (chosen != nullptr) chosen->Stop();
  return chosen != nullptr;
}

std::optional<std::chrono::steady_clock::time_point> ServerConsole::NextStrangerDue(
    std::chrono::milliseconds stalled, std::chrono::milliseconds quiet) const {
  platform::CriticalSection::Lock hold(document_.GetQueueSection());
  // Each due time is now plus what is left of that engine's threshold.
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> first;
  for (const auto& [number, connection] : connections_) {
    if (!connection.engine || !IsStranger(*connection.engine)) continue;
    const RTE& engine = *connection.engine;
    // For example, quiet = 3 h and quiet for 1 h gives 2 h left. An engine already past its
    // threshold is clamped to zero, which makes it due now.
    const std::chrono::milliseconds left = (engine.IsWaitingMidMessage() ? stalled : quiet) - engine.QuietFor();
    const std::chrono::steady_clock::time_point due = now + std::max(left, std::chrono::milliseconds(0));
    if (!first || due < *first) first = due;
  }
  // Holds the earliest due time, or no value when there is no stranger.
  return first;
}

// --- listener state -----------------------------------------------------------------

void ServerConsole::ReportListening(platform::Socket* listening) {
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeningSocket_ = listening;
    listenerState_ = ListenerState::Listening;
    listenerFailure_.clear();
    // A stop that came before the socket was reported found no socket to shut. Shutting it here
    // closes that gap.
    if (listenerStop_ && listening != nullptr) listening->Shutdown();
  }
  listenerChanged_.notify_all();
}

void ServerConsole::ReportListenerFailure(const std::string& text) {
  // The failure text goes into the status lines and into GetListenerFailure alike.
  AddStatusLine(text);
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeningSocket_ = nullptr;
    listenerState_ = ListenerState::Failed;
    listenerFailure_ = text;
  }
  listenerChanged_.notify_all();
}

void ServerConsole::ReportPortBusy(const std::string& text) {
  // Each busy try adds another status line, so the console shows every retry.
  AddStatusLine(text);
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listenerState_ = ListenerState::WaitingForPort;
    listenerFailure_ = text;
  }
  listenerChanged_.notify_all();
}

void ServerConsole::ReportListenerEnded() {
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeningSocket_ = nullptr;
    // Failed is kept, so the reason stays visible after the listener ends.
    if (listenerState_ != ListenerState::Failed) listenerState_ = ListenerState::Ended;
  }
  listenerChanged_.notify_all();
}

ServerConsole::ListenerState ServerConsole::WaitForListener(std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(listenerMutex_);
  // The wait returns at once when the state has already left Starting. After `bound` it may still
  // return Starting.
  listenerChanged_.wait_for(lock, bound, [this] { return listenerState_ != ListenerState::Starting; });
  return listenerState_;
}

ServerConsole::ListenerState ServerConsole::GetListenerState() const {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  return listenerState_;
}

std::string ServerConsole::GetListenerFailure() const {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  return listenerFailure_;
}

bool ServerConsole::PauseUnlessStopping(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(listenerMutex_);
  // Returns true when `bound` passed with no stop, and false as soon as the stop flag is seen, at
  // once if it was already set.
  return !listenerChanged_.wait_for(lock, bound, [this] { return listenerStop_.load(); });
}

// --- texts ----------------------------------------------------------------------------

void ServerConsole::AddStatusLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(textMutex_);
  statusLines_.push_back(line);
}

void ServerConsole::SetTlsLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(textMutex_);
  // The first call appends the line and keeps its index. Later calls overwrite that line in place,
  // and the index stays valid because lines are only ever appended.
  if (tlsLine_) {
    statusLines_[*tlsLine_] = line;
    return;
  }
  tlsLine_ = statusLines_.size();
  statusLines_.push_back(line);
}

std::vector<std::string> ServerConsole::GetStatusLines() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  // Each getter returns a copy made under the lock, so callers never hold the lock while they
  // read.
  return statusLines_;
}

int ServerConsole::GetListeningPort() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return listeningPort_;
}

std::string ServerConsole::GetUpTimeText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return upTimeText_;
}

std::string ServerConsole::GetActiveUserText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return activeUserText_;
}

std::vector<std::string> ServerConsole::GetUserLines() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return userLines_;
}
