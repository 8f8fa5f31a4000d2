/*
 * Applies one settings change under the user-table lock, saves the users file, and undoes the
 * change if the save fails.
 */
#include "server/admin/SettingsSave.h"

#include <cerrno>

#include "platform/Notifier.h"
#include "server/admin/UserAdministration.h"
#include "server/store/CWexmoorDoc.h"

bool SaveSettingsChange(CWexmoorDoc& document,
                        const std::function<std::function<void(ServerSettings&)>(ServerSettings&)>& change,
                        bool tellUser) {
  bool saved = false;
  int error = 0;
  {
    // The lock covers the change, the save and the undo; the notice below is shown after it is
    // released.
    platform::CriticalSection::Lock hold(document.GetUserTableSection());
    ServerSettings& settings = document.GetSettings();
    const std::function<void(ServerSettings&)> undo = change(settings);
    saved = settings.SaveUsers(document.GetRootPath());
    // errno is captured straight after the save, since the undo and the notice may change it; it
    // is restored before returning.
    error = errno;
    if (!saved) undo(settings);
  }
  if (!saved && tellUser) platform::NotifyText(UserAdministration::kSaveFailedText, platform::NotifyIcon::Error);
  errno = error;
  return saved;
}
