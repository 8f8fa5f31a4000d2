/*
 * Drives the client from a scripted command channel so that tests can operate the real UI. The
 * constructor puts ModalRunner into scripted mode and registers named commands on commands_, and
 * each handler checks its words and answers through a Reply callback with a success flag and an
 * error text. Commands act on the main frame and the active library window's three panes, queue
 * answers for message boxes in boxes_, and queue dialog scripts that ModalRunner runs on a later
 * dialog. Waits either spin the event loop inside a dialog step or re-arm a single-shot timer, so
 * that reply arrives later. Dump writes the UI state as text to out_, and the grab commands write
 * PNG images.
 */
#include "client/ui/ClientTestHooks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/ui/CBrannockView.h"
#include "client/ui/CListViewEx.h"
#include "client/ui/CMainFrame.h"
#include "client/ui/CommandIds.h"
#include "client/ui/LocalFileListView.h"
#include "client/ui/ModalRunner.h"
#include "client/ui/SplitterFrame.h"
#include "platform/ui/QtNotifier.h"
#include "platform/ui/WindowPlacement.h"

namespace {

// Poll period in milliseconds, used both by the event-loop spins in dialog steps and by the
// WaitFor timer.
constexpr int kIdlePollMs = 20;
// Timeout for await steps, and for wait-idle and wait-closed when they are given no argument.
constexpr int kDefaultIdleSeconds = 30;
// Names accepted by focus and printed by Dump, where a name's position is the pane index passed to
// Pane, so "tree" is 0 and "local" is 2.
constexpr const char* kPanes[] = {"tree", "documents", "local"};

// Accepts text only when std::stoi consumes all of it: "12" gives 12, while "12s" gives nullopt
// because used is 2 against a size of 3. Non-numeric or out-of-range text throws, and that also
// yields nullopt.
std::optional<int> WholeNumber(const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// One step of a dialog script, acting through the dialog's own control.
// The control named `id`, else the button whose text (without its '&') is `id`.
QWidget* FindControl(QDialog& dialog, const QString& id) {
  // Both searches cover all descendants and take the first match, so an object name equal to some
  // button's text wins over that button.
  if (auto* named = dialog.findChild<QWidget*>(id)) return named;
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    if (button->text().remove('&') == id) return button;
  }
  return nullptr;
}

// Returns whether the step took effect. await and wait need no control, but every other verb first
// needs FindControl to succeed, so a missing control fails before its value is parsed.
bool RunStep(QDialog& dialog, const std::string& verb, const QString& id, const std::string& value) {
  if (verb == "await") {
    // Another dialog opens from this one's event loop (a reply it waited for).
    const auto shown = [&id] {
      // Polls ModalRunner's list of shown dialog names, and processEvents lets the awaited dialog
      // open meanwhile, for at most kDefaultIdleSeconds, each spin lasting at most 20 ms.
      const std::vector<std::string> names = ModalRunner::Shown();
      return std::find(names.begin(), names.end(), id.toStdString()) != names.end();
    };
    QElapsedTimer waited;
    waited.start();
    while (!shown() && waited.elapsed() < kDefaultIdleSeconds * 1000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, kIdlePollMs);
    }
    return shown();
  }
  if (verb == "wait") {
    // The dialog closes itself (the progress dialog once its queue is empty).
    const std::optional<int> seconds = WholeNumber(id.toStdString());
    QElapsedTimer waited;
    waited.start();
    while (seconds && dialog.isVisible() && waited.elapsed() < *seconds * 1000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, kIdlePollMs);
    }
    return !dialog.isVisible();
  }
  QWidget* control = FindControl(dialog, id);
  if (control == nullptr) return false;
  if (verb == "wait-enabled") {
    // The dialog's own work ends (a search re-enables its button).
    const std::optional<int> seconds = WholeNumber(value);
    QElapsedTimer waited;
    waited.start();
    while (seconds && !control->isEnabled() && waited.elapsed() < *seconds * 1000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, kIdlePollMs);
    }
    return control->isEnabled();
  }
  const QString text = QString::fromStdString(value);
  if (verb == "click") {
    auto* button = qobject_cast<QAbstractButton*>(control);
    // A control that is not a button makes click fail without doing anything.
    if (button != nullptr) button->click();
    return button != nullptr;
  }
  if (verb == "check") {
    auto* button = qobject_cast<QAbstractButton*>(control);
    // Only the value "1" checks the button, and any other value, "0" included, unchecks it.
    if (button != nullptr) button->setChecked(value == "1");
    return button != nullptr;
  }
  if (verb == "row") {
    auto* view = qobject_cast<QAbstractItemView*>(control);
    const std::optional<int> row = WholeNumber(value);
    if (view == nullptr || !row || view->model() == nullptr) return false;
    // row makes row N, column 0, the current index, while also adds row N as a whole row to the
    // existing selection, so a row step followed by also steps builds a multi-selection.
    view->setCurrentIndex(view->model()->index(*row, 0));
    return true;
  }
  if (verb == "also") {
    auto* view = qobject_cast<QAbstractItemView*>(control);
    const std::optional<int> row = WholeNumber(value);
    if (view == nullptr || !row || view->selectionModel() == nullptr) return false;
    view->selectionModel()->select(view->model()->index(*row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
  }
  // Every other verb, which in queued scripts can only be set, writes the value according to the
  // control's type.
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (combo->isEditable()) {
      combo->setEditText(text);
    } else {
      // With no matching item, findText gives -1, which leaves the combo with no current item, yet
      // the step still returns true.
      combo->setCurrentIndex(combo->findText(text));
    }
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    const std::optional<int> number = WholeNumber(value);
    // A spin box only accepts a whole number, so other text fails the step without changing the
    // value.
    if (!number) return false;
    spin->setValue(*number);
  } else {
    // Control types without a known way to take text fail the step.
    return false;
  }
  return true;
}

std::optional<platform::NotifyAnswer> AnswerNamed(const std::string& name) {
  // Names must match exactly in lower case, so "OK" gives nullopt.
  static const std::map<std::string, platform::NotifyAnswer> answers = {{"ok", platform::NotifyAnswer::Ok},
                                                                        {"cancel", platform::NotifyAnswer::Cancel},
                                                                        {"yes", platform::NotifyAnswer::Yes},
                                                                        {"no", platform::NotifyAnswer::No}};
  const auto found = answers.find(name);
  if (found == answers.end()) return std::nullopt;
  return found->second;
}

// Cells, one line per row, with the row's tick state when it has one.
std::string RowText(const QTreeWidgetItem& item, int columns) {
  // Cells join with " | " and a nonzero state image adds " [N]": cells "report" and "2" with state
  // 1 give "report | 2 [1]".
  std::string line;
  for (int column = 0; column < columns; ++column) {
    if (column > 0) line += " | ";
    line += item.text(column).toStdString();
  }
  const int state = CListViewEx::GetStateImage(item);
  if (state != 0) line += " [" + std::to_string(state) + "]";
  return line;
}

}  // namespace

ClientTestHooks::ClientTestHooks(CBrannockApp& app, CMainFrame& frame, int fd, std::ostream& out, QObject* parent)
    : QObject(parent), app_(app), frame_(frame), out_(out), commands_(fd, out, this) {
  // Scripted mode lasts as long as this object, and the destructor switches it off again.
  ModalRunner::SetScripted(true);
  AddCommands();
}

ClientTestHooks::~ClientTestHooks() { ModalRunner::SetScripted(false); }

// Handlers use "return reply(...)" to answer and leave in one step, so every path answers exactly
// once. wait-idle and wait-closed hand their reply to WaitFor, which answers later.
void ClientTestHooks::AddCommands() {
  commands_.Add("import", [this](const Words& words, Reply reply) {
    if (words.size() != 1) return reply(false, "import needs a file");
    const CertificateImport::Result result = app_.ImportCertificate(words.front());
    // Only the Imported result counts as success, and any other result gets the same fixed error
    // text.
    const bool imported = result == CertificateImport::Result::Imported;
    reply(imported, imported ? "" : "the certificate was not imported");
  });
  commands_.Add("visit", [this](const Words& words, Reply reply) {
    const std::optional<int> index = words.size() == 1 ? WholeNumber(words.front()) : std::nullopt;
    if (!index) return reply(false, "visit needs a library index");
    // The script is queued before the command runs, so that it is waiting when the library dialog
    // opens. It picks the given row in control "1001" and clicks "1083".
    Words script{"COpenLibraryDlg", "row", "1001", std::to_string(*index), "click", "1083"};
    std::string error;
    if (!QueueDialogScript(script, error)) return reply(false, error);
    frame_.RunRoutedCommand(CommandIds::kVisitLibrary);
    const bool opened = frame_.ActiveLibraryWindow() != nullptr;
    reply(opened, opened ? "" : "no library window opened");
  });
  commands_.Add("answer", [this](const Words& words, Reply reply) {
    const std::optional<platform::NotifyAnswer> answer =
        words.size() == 1 ? AnswerNamed(words.front()) : std::nullopt;
    if (!answer) return reply(false, "answer takes ok, cancel, yes or no");
    // The answer waits in boxes_ for a later message box, and this reply only confirms that it was
    // queued.
    boxes_.QueueAnswer(*answer);
    reply(true, "");
  });
  commands_.Add("dialog", [this](const Words& words, Reply reply) {
    std::string error;
    // The words are a dialog name, or "*", followed by steps, and a parse error is passed back
    // unchanged.
    reply(QueueDialogScript(words, error), error);
  });
  commands_.Add("focus", [this](const Words& words, Reply reply) {
    for (int pane = 0; pane < 3; ++pane) {
      // Pane returns null when no library window is active, so a correct name still falls through
      // to the error in that case.
      if (words.size() == 1 && words.front() == kPanes[pane] && Pane(pane) != nullptr) {
        // Without a window manager nothing activates the window: the focus needs that.
        QApplication::setActiveWindow(&frame_);
        Pane(pane)->setFocus(Qt::OtherFocusReason);
        // Success is judged by the application's focus widget after the request, not by setFocus
        // itself.
        const bool focused = QApplication::focusWidget() == Pane(pane);
        return reply(focused, focused ? "" : "the pane did not take the focus");
      }
    }
    reply(false, "focus takes tree, documents or local, with a library open");
  });
  commands_.Add("select-project", [this](const Words& words, Reply reply) {
    QTreeWidget* tree = Pane(0);
    // The text is matched exactly in any tree level, and the first match becomes current.
    QTreeWidgetItem* item = tree != nullptr && words.size() == 1 ? FindRow(*tree, QString::fromStdString(words[0]))
                                                                 : nullptr;
    if (item == nullptr) return reply(false, "no such project in the tree");
    tree->setCurrentItem(item);
    reply(true, "");
  });
  commands_.Add("select-document", [this](const Words& words, Reply reply) {
    QTreeWidget* list = Pane(1);
    QTreeWidgetItem* item = list != nullptr && words.size() == 1 ? FindRow(*list, QString::fromStdString(words[0]))
                                                                 : nullptr;
    if (item == nullptr) return reply(false, "no such document row");
    list->setCurrentItem(item);
    reply(true, "");
  });
  commands_.Add("tick", [this](const Words& words, Reply reply) {
    auto* list = qobject_cast<CListViewEx*>(Pane(1));
    if (list == nullptr || words.empty() || words.size() > 2) return reply(false, "tick needs a document row");
    QTreeWidgetItem* item = FindRow(*list, QString::fromStdString(words[0]));
    if (item != nullptr && words.size() == 2) {
      // A version row follows its document row and shows its version in a later column.
      const int start = list->indexOfTopLevelItem(item);
      item = nullptr;
      for (int row = start + 1; row < list->topLevelItemCount() && item == nullptr; ++row) {
        QTreeWidgetItem* candidate = list->topLevelItem(row);
        if (!candidate->text(0).trimmed().isEmpty() && candidate->text(0) != QString::fromStdString(words[0])) break;
        for (int column = 1; column < list->columnCount(); ++column) {
          if (candidate->text(column) == QString::fromStdString(words[1])) item = candidate;
        }
      }
    }
    if (item == nullptr) return reply(false, "no such row");
    // The signal is emitted as if the tick image had been clicked, so whatever is connected to it
    // runs, without any mouse event.
    emit list->stateImageClicked(item, Qt::NoModifier);
    reply(true, "");
  });
  commands_.Add("tick-project", [this](const Words& words, Reply reply) {
    auto* tree = qobject_cast<CBrannockView*>(Pane(0));
    QTreeWidgetItem* item = tree != nullptr && words.size() == 1 ? FindRow(*tree, QString::fromStdString(words[0]))
                                                                 : nullptr;
    const QRect box = item != nullptr ? tree->CheckBoxRect(item) : QRect();
    // An empty rectangle covers both a missing project and a project without a tick box.
    if (box.isEmpty()) return reply(false, "no such project with a tick box");
    // A click on the box as the user makes it.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // Press and release both land at the box centre in viewport coordinates. The press reports
      // the left button as held and the release reports none, as a real mouse would.
      QMouseEvent click(type, box.center(), tree->viewport()->mapToGlobal(box.center()), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(tree->viewport(), &click);
    }
    reply(true, "");
  });
  commands_.Add("local-folder", [this](const Words& words, Reply reply) {
    auto* list = qobject_cast<LocalFileListView*>(Pane(2));
    if (list == nullptr || words.size() != 1) return reply(false, "local-folder needs a folder and a library");
    list->ShowFolder(words.front());
    reply(true, "");
  });
  commands_.Add("select-local", [this](const Words& words, Reply reply) {
    QTreeWidget* list = Pane(2);
    if (list == nullptr) return reply(false, "no local file list");
    // The selection is cleared first, so no words leaves nothing selected and still succeeds. A
    // missing name stops the loop with the earlier rows left selected.
    list->clearSelection();
    for (const std::string& name : words) {
      QTreeWidgetItem* item = FindRow(*list, QString::fromStdString(name));
      if (item == nullptr) return reply(false, "no such local row: " + name);
      item->setSelected(true);
    }
    reply(true, "");
  });
  commands_.Add("command", [this](const Words& words, Reply reply) {
    const std::optional<int> command = words.size() == 1 ? WholeNumber(words.front()) : std::nullopt;
    QAction* action = command ? frame_.Action(*command) : nullptr;
    if (action == nullptr) return reply(false, "no such command");
    // Refreshing first makes the isEnabled check see the state that the current selection gives.
    frame_.RefreshCommands();
    if (!action->isEnabled()) return reply(false, "command " + words.front() + " is disabled");
    frame_.RunRoutedCommand(*command);
    reply(true, "");
  });
  commands_.Add("wait-idle", [this](const Words& words, Reply reply) {
    // Seconds become timer ticks: the default 30 seconds gives 30000 / 20 = 1500 ticks. Negative
    // values or non-numbers are refused.
    const std::optional<int> seconds = words.empty() ? kDefaultIdleSeconds : WholeNumber(words.front());
    if (!seconds || *seconds < 0) return reply(false, "wait-idle takes seconds");
    WaitFor([this] { return IsIdle(); }, "still busy", reply, *seconds * 1000 / kIdlePollMs);
  });
  commands_.Add("wait-closed", [this](const Words& words, Reply reply) {
    const std::optional<int> seconds = words.empty() ? kDefaultIdleSeconds : WholeNumber(words.front());
    if (!seconds || *seconds < 0) return reply(false, "wait-closed takes seconds");
    // Done when the MDI area has no sub-windows left.
    WaitFor([this] { return frame_.Area().subWindowList().isEmpty(); }, "a library is still open", reply,
            *seconds * 1000 / kIdlePollMs);
  });
  commands_.Add("dump", [this](const Words&, Reply reply) {
    Dump();
    reply(true, "");
  });
  commands_.Add("grab", [this](const Words& words, Reply reply) {
    if (words.size() != 1) return reply(false, "grab needs a file name");
    frame_.showMaximized();
    const bool saved = platform::ui::GrabWindow(frame_, QString::fromStdString(words.front()));
    reply(saved, saved ? "" : "cannot write " + words.front());
  });
  commands_.Add("grab-box", [this](const Words& words, Reply reply) {
    if (words.size() != 1) return reply(false, "grab-box needs a file name");
    // GrabLastBox reads the last received box, so at least one must exist.
    if (boxes_.Received().empty()) return reply(false, "no box was shown");
    const bool saved = GrabLastBox(QString::fromStdString(words.front()));
    reply(saved, saved ? "" : "cannot write " + words.front());
  });
  commands_.Add("quit", [this](const Words&, Reply reply) {
    reply(true, "");
    // The reply goes out first, and the queued close runs only after this handler returns.
    QMetaObject::invokeMethod(&frame_, &QWidget::close, Qt::QueuedConnection);
  });
}

// words[0] names the dialog, and the rest parse into steps of two or three words. "X row 1001 2
// click 1083" gives {row, 1001, "2"} and {click, 1083, ""}. An unknown verb or a truncated step
// fails before anything is queued.
bool ClientTestHooks::QueueDialogScript(const Words& words, std::string& error) {
  struct Step {
    std::string verb;
    QString id;
    std::string value;
  };
  std::vector<Step> steps;
  if (words.empty()) {
    error = "dialog needs a name";
    return false;
  }
  for (std::size_t i = 1; i < words.size();) {
    const std::string& verb = words[i];
    // "click ID", "wait SECONDS", "grab PATH", "await NAME"; "set ID TEXT", "check ID 0|1",
    // "row ID N", "also ID N", "wait-enabled ID SECONDS".
    const std::size_t length = (verb == "click" || verb == "wait" || verb == "grab" || verb == "await") ? 2
                               : (verb == "set" || verb == "check" || verb == "row" || verb == "also" ||
                                  verb == "wait-enabled")
                                   ? 3
                                   : 0;
    if (length == 0 || i + length > words.size()) {
      error = "bad dialog step " + verb;
      return false;
    }
    steps.push_back({verb, QString::fromStdString(words[i + 1]), length == 3 ? words[i + 2] : std::string()});
    i += length;
  }
  // The steps are copied into the callback, which runs later on the dialog. A failing step only
  // prints a note on out_, and the remaining steps still run.
  ModalRunner::QueueDialog(
      [steps, this](QDialog& dialog) {
        for (const Step& step : steps) {
          if (step.verb == "grab") {
            if (!GrabOverFrame(dialog, step.id)) out_ << "note: cannot write " << step.id.toStdString() << std::endl;
            continue;
          }
          if (!RunStep(dialog, step.verb, step.id, step.value)) {
            out_ << "note: dialog step " << step.verb << " " << step.id.toStdString() << " found no control"
                 << std::endl;
          }
        }
      },
      // "*" takes the next dialog whatever its name (a shared dialog may have none).
      words.front() == "*" ? QString() : QString::fromStdString(words.front()));
  return true;
}

// Gives null when no library window is active or when the pane at that index is not a QTreeWidget.
// The indices follow kPanes.
QTreeWidget* ClientTestHooks::Pane(int index) const {
  SplitterFrame* window = frame_.ActiveLibraryWindow();
  return window != nullptr ? qobject_cast<QTreeWidget*>(window->GetPane(index)) : nullptr;
}

QTreeWidgetItem* ClientTestHooks::FindRow(QTreeWidget& list, const QString& text, int column) {
  // Matches the whole text exactly, including child rows, and takes the first item Qt returns.
  const QList<QTreeWidgetItem*> found =
      list.findItems(text, Qt::MatchExactly | Qt::MatchRecursive, column);
  return found.isEmpty() ? nullptr : found.front();
}

bool ClientTestHooks::IsIdle() const {
  // An open modal dialog means busy, and so does any open library that is not a CBrannockDoc, has
  // not sent its first request, is not ready, still has batches or has unanswered requests.
  if (QApplication::activeModalWidget() != nullptr) return false;
  const LibraryDocument* busy = app_.GetOpenLibraries().Find([](const LibraryDocument& library) {
    const auto* document = dynamic_cast<const CBrannockDoc*>(&library);
    return document == nullptr || !document->IsFirstRequestSent() || !document->IsReady() ||
           !document->GetBatches().empty() || document->GetUnansweredRequestCount() > 0;
  });
  return busy == nullptr;
}

void ClientTestHooks::WaitFor(const std::function<bool()>& done, const std::string& failure, Reply reply,
                              int ticksLeft) {
  // The condition is checked at once, then every 20 ms with one tick spent each time, so 0 ticks
  // means a single check. With this as the timer's context, pending checks are dropped if this
  // object is destroyed.
  if (done()) return reply(true, "");
  if (ticksLeft <= 0) return reply(false, failure);
  QTimer::singleShot(kIdlePollMs, this,
                     [this, done, failure, reply, ticksLeft] { WaitFor(done, failure, reply, ticksLeft - 1); });
}

bool ClientTestHooks::GrabLastBox(const QString& path) {
  // A copy is taken, so that an empty caption can be replaced with the application name without
  // changing the stored box.
  platform::Notification last = boxes_.Received().back();
  if (last.caption.empty()) last.caption = QApplication::applicationName().toStdString();
  const std::unique_ptr<QMessageBox> box = platform::ui::MakeMessageBox(last, &frame_);
  // Shown, the box sizes itself and wraps a long text as the user sees it.
  box->show();
  const bool saved = GrabOverFrame(*box, path);
  // The box exists only to be pictured, so it is hidden again and then freed by the unique_ptr.
  box->hide();
  return saved;
}

bool ClientTestHooks::GrabOverFrame(QWidget& window, const QString& path) {
  // The frame is maximised and, where needed, sized to the screen's available area, so that every
  // shot shares the same background.
  frame_.showMaximized();
  const QScreen* screen = frame_.screen();
  if (screen != nullptr && frame_.size() != screen->availableGeometry().size()) {
    frame_.setGeometry(screen->availableGeometry());   // no window manager maximised it
  }
  // Pending events are processed so that the new geometry and layout take effect before the grab.
  QCoreApplication::processEvents();
  QImage shot = frame_.grab().toImage();
  const QImage face = window.grab().toImage();
  // No window manager draws the window's frame here: a plain title bar with its caption stands in.
  const int titleHeight = window.fontMetrics().height() + 10;
  const QRect frame(QPoint((shot.width() - face.width()) / 2, (shot.height() - face.height() - titleHeight) / 2),
                    QSize(face.width() + 2, face.height() + titleHeight + 1));
  QPainter painter(&shot);
  painter.fillRect(frame, window.palette().color(QPalette::Highlight));
  painter.setPen(window.palette().color(QPalette::HighlightedText));
  // The text band is the frame minus the window's height, 27 pixels in the example, inset 8 pixels
  // from the left.
  painter.drawText(frame.adjusted(8, 0, 0, -face.height()), Qt::AlignVCenter, window.windowTitle());
  painter.drawImage(frame.topLeft() + QPoint(1, titleHeight), face);
  painter.end();
  // Returns false when the PNG cannot be written to path.
  return shot.save(path, "PNG");
}

void ClientTestHooks::DumpList(const char* title, QTreeWidget* list) {
  if (list == nullptr) return;
  // Walks the rows in tree order and indents each by two spaces per ancestor. A null list prints
  // nothing.
  QTreeWidgetItemIterator it(list);
  for (; *it != nullptr; ++it) {
    int depth = 0;
    for (const QTreeWidgetItem* parent = (*it)->parent(); parent != nullptr; parent = parent->parent()) ++depth;
    out_ << title << ": " << std::string(static_cast<std::size_t>(depth) * 2, ' ') << RowText(**it, list->columnCount())
         << "\n";
  }
}

void ClientTestHooks::Dump() {
  // Prints, in order, the window title, each open library with its state, the command states,
  // every pane's rows, the received boxes and the dialogs that ran without a script, then flushes.
  out_ << "window: " << frame_.windowTitle().toStdString() << "\n";
  for (QMdiSubWindow* window : frame_.Area().subWindowList()) {
    out_ << "library: " << window->windowTitle().toStdString() << "\n";
    const auto* library = qobject_cast<SplitterFrame*>(window);
    if (const CBrannockDoc* document = library != nullptr ? library->GetDocument() : nullptr) {
      const OpenLibraries& open = app_.GetOpenLibraries();
      out_ << "library state: ready " << document->IsReady() << ", link ended " << document->IsLinkEnded()
           << ", close pending " << open.IsClosePending(*document) << ", held " << open.IsHeld(*document)
           << ", batches " << document->GetBatches().size() << ", unanswered "
           << document->GetUnansweredRequestCount() << "\n";
    }
  }
  // The commands are refreshed so that the states printed are current. Each listed command prints
  // as absent when the frame has no action for it.
  frame_.RefreshCommands();
  for (const int command : {CommandIds::kVisitLibrary, CommandIds::kMapToFolder, CommandIds::kImportCertificate,
                            CommandIds::kToolTips, CommandIds::kRetrieve, CommandIds::kCheckOut, CommandIds::kCheckIn,
                            CommandIds::kAddToLibrary, CommandIds::kDelete, CommandIds::kRename, CommandIds::kPublish,
                            CommandIds::kConfirmPublication, CommandIds::kChooseLocalFolder}) {
    const QAction* action = frame_.Action(command);
    out_ << "command: " << command << " " << (action == nullptr ? "absent" : action->isEnabled() ? "enabled" : "disabled")
         << "\n";
  }
  for (int pane = 0; pane < 3; ++pane) DumpList(kPanes[pane], Pane(pane));
  for (const platform::Notification& box : boxes_.Received()) out_ << "box: " << box.text << "\n";
  for (const std::string& name : ModalRunner::Unscripted()) out_ << "unscripted: " << name << "\n";
  out_ << std::flush;
}
