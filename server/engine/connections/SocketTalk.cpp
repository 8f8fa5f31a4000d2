#include "server/engine/connections/SocketTalk.h"

#include "server/engine/connections/RTE.h"
#include "server/engine/runtime/ServerConsole.h"

int SocketTalk(ServerConsole* console, std::int32_t number, RTE* engine) {
  const bool counted = !console->IsServerClosed();
  if (counted) console->ChangeActiveUserCount(+1);

  engine->Run();

  if (counted && !console->IsServerClosed()) console->ChangeActiveUserCount(-1);
  console->ConnectionEnded(number);
  return 0;
}
