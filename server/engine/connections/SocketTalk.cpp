/*
 * Drives one connection's engine to its end, then tells the console that connection ended.
 */
#include "server/engine/connections/SocketTalk.h"

#include "server/engine/connections/ListenerHost.h"
#include "server/engine/connections/RTE.h"

int SocketTalk(ListenerHost* console, std::int32_t number, RTE* engine) {
  const bool counted = !console->IsServerClosed();
  if (counted) console->ChangeActiveUserCount(+1);

  engine->Run();

  // Not given back when never counted or once the server has closed.
  if (counted && !console->IsServerClosed()) console->ChangeActiveUserCount(-1);
  console->ConnectionEnded(number);
  return 0;
}
