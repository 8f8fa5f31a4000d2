#pragma once
// Where the connection machinery's lines for the administrator go: the server's
// console, or what a test records.
#include <string>

class ConsoleLines {
 public:
  virtual ~ConsoleLines() = default;
  virtual void AddStatusLine(const std::string& line) = 0;
};
