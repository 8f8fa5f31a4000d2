#pragma once
// Asks for the comments that go with an addition or a check-in. Enter breaks the
// line, Tab leaves the text and Ctrl+Enter confirms; the callers decide what empty
// comments mean.
#include <string>
#include <vector>

#include "client/ui/ClientDialog.h"

class QLabel;
class QPlainTextEdit;

class CCommentsDlg : public ClientDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 140;

  explicit CCommentsDlg(QWidget* parent = nullptr);

  void SetComments(const std::string& comments);
  // Names what the comments go with: "<operation> to "<project>":" and the documents
  // (the first kNamesShown, then how many more). Without it the dialog names nothing.
  void SetDocuments(const std::string& operation, const std::string& projectName,
                    const std::vector<std::string>& names);
  static constexpr std::size_t kNamesShown = 10;
  std::string GetComments() const { return comments_; }

  void accept() override;

 protected:
  bool HasTypedInput() const override;
  // Ctrl+Enter in the text confirms.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* documents_;
  QPlainTextEdit* edit_;
  std::string comments_;
};
