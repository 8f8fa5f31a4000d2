#pragma once
// What an administration window shows of the library, as one text, so that the
// window can tell the library changed under it (from the shell, a logon or another
// window) and show it afresh. Only what is shown counts: a logon that changes an
// account's logon code changes nothing shown.
#include <functional>
#include <string>

class CWexmoorDoc;

namespace AdministrationSnapshot {

// Every account's cells as the user list shows them, and the groups with their members.
std::string Users(CWexmoorDoc& document);
// Every group with its role, projects, members and default mark, and every project.
std::string Groups(CWexmoorDoc& document);

}  // namespace AdministrationSnapshot

// One window's look at a snapshot: Changed answers true once per change since the
// window last showed the library.
class SnapshotWatch {
 public:
  explicit SnapshotWatch(std::function<std::string()> take) : take_(std::move(take)) {}

  // The window shows the library as it is now.
  void Shown() { last_ = take_(); }
  // True when the library differs from what the window last showed; that becomes shown.
  bool Changed() {
    std::string now = take_();
    if (now == last_) return false;
    last_ = std::move(now);
    return true;
  }

 private:
  std::function<std::string()> take_;
  std::string last_;
};
