/*
 * Builds the comments dialog: a hidden label naming the documents, a plain-text edit inside a
 * group box, and OK and Cancel buttons. comments_ holds the text last given by SetComments or
 * taken by accept. HasTypedInput compares the edit's current text with comments_ to tell whether
 * the user changed anything. An event filter on the edit turns Ctrl+Enter into accept.
 */
#include "client/ui/CCommentsDlg.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/StringHelpers.h"

CCommentsDlg::CCommentsDlg(QWidget* parent)
    : ClientDialog("CCommentsDlg", kDialogId, "Add / Check-in Comments", parent),
      documents_(new QLabel(this)),
      edit_(new QPlainTextEdit(this)) {
  documents_->setObjectName("documents");
  documents_->setWordWrap(true);
  documents_->setTextFormat(Qt::PlainText);
  documents_->hide();
  SetControlHelp(edit_, 1069,
                 "Your remarks on the documents; they are kept with the versions in the library. Tab goes on "
                 "to the buttons; Ctrl+Enter confirms.");
  auto* group = new QGroupBox("Your comments and remarks", this);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(edit_);

  QDialogButtonBox* buttons = MakeButtonBox();
  // Enter inside the text breaks the line; the edit takes the key before the default button.
  AddButton(*buttons, 1070, "OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  AddButton(*buttons, 1071, "Cancel", QDialogButtonBox::RejectRole);
  // Tab leaves the text for the buttons, and Ctrl+Enter confirms from inside it.
  edit_->setTabChangesFocus(true);
  // Routes the edit's key presses through eventFilter below, before the edit handles them; without
  // this, Ctrl+Enter would reach the edit.
  edit_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(documents_);
  layout->addWidget(group);
  layout->addWidget(buttons);
  edit_->setFocus();
}

void CCommentsDlg::SetComments(const std::string& comments) {
  comments_ = comments;
  edit_->setPlainText(QString::fromStdString(comments));
}

void CCommentsDlg::SetDocuments(const std::string& operation, const std::string& projectName,
                                const std::vector<std::string>& names) {
  const std::string text = operation + " to \"" + projectName + "\": " + NamesListed(names, kNamesShown);
  documents_->setText(QString::fromStdString(text));
  // Once shown, the label stays visible, and a later call only replaces its text.
  documents_->show();
}

bool CCommentsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out, so Ctrl with the keypad Enter also confirms. Any other
    // modifier, as in Ctrl+Shift+Enter, fails the comparison and the key goes to the edit.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
      accept();
      // Returning true consumes the key, so the edit never inserts a line break for it.
      return true;
    }
  }
  return ClientDialog::eventFilter(watched, event);
}

void CCommentsDlg::accept() {
  comments_ = edit_->toPlainText().toStdString();
  ClientDialog::accept();
}

bool CCommentsDlg::HasTypedInput() const {
  // Typing text and then deleting it back to the starting text counts as no input.
  return edit_->toPlainText().toStdString() != comments_;
}
