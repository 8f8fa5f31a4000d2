#pragma once
// Lists the current user's library connections (library, user, server and kind) and returns the
// index of the one chosen; -1 when there is none. A library reached over TLS shows the
// TLS port its certificate pinned, which is the one the client connects to.
#include <QString>

#include "client/ui/ClientDialog.h"

class CBrannockApp;
class CListViewEx;
class LibraryConnection;
class LibraryEntry;

class COpenLibraryDlg : public ClientDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 155;

  COpenLibraryDlg(CBrannockApp& app, QWidget* parent = nullptr);

  int GetSelectedIndex() const { return selectedIndex_; }
  // The text of a connection kind: "Unknown", "TCP/IP", "Email", "FTP", "RAS", "Dialin".
  static QString KindText(int kind);
  // "host:port" of `connection`; with a TLS pin in `entry`, "host:TLS port (TLS)".
  static QString ServerText(const LibraryConnection& connection, const LibraryEntry* entry);

 private:
  void Fill(CBrannockApp& app);
  void OnSelectionChanged();

  CListViewEx* list_;
  int selectedIndex_ = -1;
};
