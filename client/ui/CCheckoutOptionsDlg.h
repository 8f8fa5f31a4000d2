#pragma once
// Asks how far a check-out reaches: the document only, with what it references,
// with what references it, or both ways (options 0-3). Above the options it names
// the documents checked out and warns of each version chosen below the latest.
#include <string>
#include <vector>

#include "client/document/CheckOutVersions.h"
#include "client/ui/ClientDialog.h"

class QButtonGroup;
class QLabel;

class CCheckoutOptionsDlg : public ClientDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 152;

  explicit CCheckoutOptionsDlg(QWidget* parent = nullptr);

  // -1 until set; the caller sets 0 before running the dialog.
  void SetOption(int option);
  int GetOption() const { return option_; }

  // The documents the check-out acts on, and the versions chosen below the latest.
  void SetDocuments(const std::vector<std::string>& names, const std::vector<CheckOutVersions::OlderChoice>& older);
  // "Documents to check out: a, b and c"; at most kNamesShown names, then how many more.
  static std::string DocumentsText(const std::vector<std::string>& names);
  // One line per older choice: it is not the latest, and checking it in makes a new latest from it.
  static std::string OlderText(const std::vector<CheckOutVersions::OlderChoice>& older);
  static constexpr std::size_t kNamesShown = 10;

  void accept() override;

 private:
  QLabel* documents_;
  QLabel* notLatest_;
  QButtonGroup* options_;
  int option_ = -1;
};
