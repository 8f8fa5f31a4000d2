/*
 * A read-only report window with one wrapping text area and a Close button, plus a hook that the
 * document calls to show a report modally while the document is held.
 */
#include "client/ui/CInformationDlg.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "client/document/CBrannockApp.h"
#include "client/ui/ModalRunner.h"

namespace {

constexpr int kTextColumns = 70;
constexpr int kTextLines = 16;

}  // namespace

CInformationDlg::CInformationDlg(QWidget* parent)
    : ClientDialog("CInformationDlg", kDialogId, Caption(" Information"), parent),
      text_(new QPlainTextEdit(this)) {
  SetControlHelp(text_, 1003, "What the library reported for the last operation.");
  text_->setReadOnly(true);
  // Long lines wrap: the first line of a report says what the lines after it are.
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Sized to at least 70 average characters by 16 lines in the dialog's font.
  text_->setMinimumSize(fontMetrics().averageCharWidth() * kTextColumns, fontMetrics().lineSpacing() * kTextLines);
  QDialogButtonBox* buttons = MakeButtonBox();
  AddButton(*buttons, 1, "Close", QDialogButtonBox::AcceptRole)->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
}

void CInformationDlg::SetText(const std::string& text) { text_->setPlainText(QString::fromStdString(text)); }

std::string CInformationDlg::GetText() const { return text_->toPlainText().toStdString(); }

CBrannockDoc::InformationHook CInformationDlg::MakeHook(CBrannockDoc& document, QWidget* parent) {
  // The document is captured by reference, so the hook must not outlive it; the parent is kept as
  // a QPointer, which reads as null if that widget is destroyed first, and the dialog then opens
  // without a parent.
  return [&document, owner = QPointer<QWidget>(parent)](const std::string& text) {
    // Held for the whole modal run and released when the hook returns.
    OpenLibraries::Hold hold(document.GetApp().GetOpenLibraries(), document);
    CInformationDlg dialog(owner.data());
    dialog.SetText(text);
    ModalRunner::Exec(dialog);
  };
}
