/*
 * Builds the check-out options dialog: two hidden plain-text labels above one radio button per
 * entry of kOptions, held in a QButtonGroup whose ids are the table positions 0-3. SetOption
 * stores an id and checks its button. accept reads the checked id back into option_ before
 * closing, so GetOption reports the user's choice after an accepted run. SetDocuments fills the
 * labels through the static text builders and shows each label only when it has something to say.
 */
#include "client/ui/CCheckoutOptionsDlg.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "common/StringHelpers.h"

namespace {

// One radio option: the help id passed to SetControlHelp, the button's label and its help text.
struct OptionButton {
  int id;
  const char* text;
  const char* help;
};

constexpr OptionButton kOptions[] = {
    {1053,
     "This document only.\n\n(Only checkout this document.  Documents referenced by this document and also "
     "documents that reference this document will not be checked out.)",
     "Checks out the chosen document alone."},
    {1027,
     "This document and all documents referenced by it.\n\n(Checkout this document and the entire chain of "
     "documents referenced by it, including documents that reference those documents, but excluding documents "
     "that reference this document.)",
     "Checks out the document and every document it references, directly or through others."},
    {1028,
     "This document and all documents referencing it.\n\n(Checkout this document and the entire chain of "
     "documents that reference it.)",
     "Checks out the document and every document that references it, directly or through others."},
    {1029, "This document and all references to and references by this document.",
     "Checks out the document with every document it references and every document referencing it."},
};

// The widest a line of an option may be, in average characters: radio buttons do not
// wrap their texts, and the longest would make the dialog wider than a small screen.
constexpr int kLineCharacters = 80;

// `text` with each paragraph broken between words into lines at most `width` wide.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    // A break is made only when the line already holds a word, so a word wider than `width` still
    // gets a line of its own. Example: if "This document" fits but "This document only." does not,
    // the result is "This document" then "only.".
    for (const QString& word : paragraph.split(' ')) {
      const QString longer = line.isEmpty() ? word : line + ' ' + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
        lines << line;
        line = word;
      } else {
        line = longer;
      }
    }
    // The last line of each paragraph is always kept, even when empty, so the "\n\n" in the option
    // texts stays a blank line between the two paragraphs.
    lines << line;
  }
  return lines.join('\n');
}

}  // namespace

CCheckoutOptionsDlg::CCheckoutOptionsDlg(QWidget* parent)
    : ClientDialog("CCheckoutOptionsDlg", kDialogId, Caption(" - Document checkout options"), parent),
      documents_(new QLabel(this)),
      notLatest_(new QLabel(this)),
      options_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (QLabel* label : {documents_, notLatest_}) {
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->hide();
    layout->addWidget(label);
  }
  documents_->setObjectName("documents");
  notLatest_->setObjectName("notLatest");
  // Group ids are the positions 0-3 in kOptions, not the help ids 1053, 1027, 1028 and 1029;
  // SetOption and GetOption use these positions.
  int value = 0;
  for (const OptionButton& option : kOptions) {
    auto* button = new QRadioButton(
        WrapToWidth(option.text, fontMetrics(), kLineCharacters * fontMetrics().averageCharWidth()), this);
    SetControlHelp(button, option.id, option.help);
    options_->addButton(button, value++);
    layout->addWidget(button);
  }
  layout->addWidget(MakeButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

void CCheckoutOptionsDlg::SetOption(int option) {
  option_ = option;
  // An id with no button, such as 7, is still stored in option_, but no button is checked.
  if (QAbstractButton* button = options_->button(option)) button->setChecked(true);
}

void CCheckoutOptionsDlg::SetDocuments(const std::vector<std::string>& names,
                                       const std::vector<CheckOutVersions::OlderChoice>& older) {
  documents_->setText(QString::fromStdString(DocumentsText(names)));
  // An empty list hides the label, so no "Documents to check out:" line appears without names.
  documents_->setVisible(!names.empty());
  notLatest_->setText(QString::fromStdString(OlderText(older)));
  notLatest_->setVisible(!older.empty());
}

std::string CCheckoutOptionsDlg::DocumentsText(const std::vector<std::string>& names) {
  return "Documents to check out: " + NamesListed(names, kNamesShown);
}

std::string CCheckoutOptionsDlg::OlderText(const std::vector<CheckOutVersions::OlderChoice>& older) {
  std::string text;
  for (const CheckOutVersions::OlderChoice& choice : older) {
    // The separator is added only before the second and later lines, so there is no trailing
    // newline, and an empty list gives "".
    text += (text.empty() ? "" : "\n") + std::string("Version ") + std::to_string(choice.version) + " of " +
            choice.name + " is not the latest (your list shows version " + std::to_string(choice.latest) +
            "): checking it in will make a new latest version from it.";
  }
  return text;
}

void CCheckoutOptionsDlg::accept() {
  // QButtonGroup::checkedId gives -1 when no button is checked, so an accept without a choice
  // leaves GetOption at -1.
  option_ = options_->checkedId();
  ClientDialog::accept();
}
