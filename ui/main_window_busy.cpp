// Busy state, progress, status texts and the message pump. A search calls
// these after every candidate, up to 100,000 times a second on small data:
// each changes a widget only when what it shows changes.
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <chrono>
#include <cmath>

#include "main_window.h"
#include "progress_panel.h"

void TForm1::EnableUi(bool idle) {
  if (!idle && !busy_) focusBeforeBusy_ = focusWidget();
  busy_ = !idle;
  EnableMainMenus(idle);
  Panel1->setEnabled(idle);
  Panel7->setVisible(idle);
  Panel5->setVisible(idle);
  Panel9->Clear();
  if (!idle) {
    SetHourglassCursor();
    Panel3->show();
    Panel12->show();
    Panel9->show();
    Memo2->hide();
    SetEscPromptText("Press [Esc] to Cancel");
  } else {
    RestoreCursor();
    Panel12->hide();
    Panel3->hide();
    Panel9->hide();
    Memo2->show();
    SetEscPromptText("");
    GiveFocusBack();
  }
  QApplication::processEvents();
}

// The busy state disables the button bar and hides the grids, which leaves
// no control of the window with the focus. Back idle, the control that had it
// gets it again, or the results list does (a focused list without a current
// row would pick one and reload its model, so only one with a current row).
void TForm1::GiveFocusBack() {
  const auto usable = [this](QWidget *w) {
    return w && w->isVisibleTo(this) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
  };
  QWidget *target = focusBeforeBusy_;
  if (!usable(target)) target = StringGrid2->currentIndex().isValid() ? StringGrid2 : nullptr;
  if (usable(target)) target->setFocus(Qt::OtherFocusReason);
}

void TForm1::ShowProgress(double done, double total) {
  const long double share = static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
  Panel9->SetPercent(static_cast<long long>(std::nearbyint(share)));
}

void TForm1::SetStatusText(const std::string &text) {
  if (text == statusText_) return;
  statusText_ = text;
  Panel12->setText(QString::fromStdString(text));
}

void TForm1::SetEscPromptText(const std::string &text) {
  if (text == escPromptText_) return;
  escPromptText_ = text;
  Panel3->setText(QString::fromStdString(text));
}

// A search calls this after every candidate, which on small data is every
// few microseconds; one pass through the event loop costs about a
// microsecond. Passing at most once a millisecond keeps the window live and
// Esc prompt (a key waits at most a millisecond) at a thousandth of the cost.
void TForm1::ProcessMessages() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPump_ < std::chrono::milliseconds(1)) return;
  lastPump_ = now;
  QApplication::processEvents();
}

// A long file read: the window repaints under the hourglass. Keys and clicks
// wait for the column check (where Esc is looked at) unless the read itself
// can be cancelled.
void TForm1::KeepAliveWhileReading(bool letKeysThrough) {
  SetHourglassCursor();
  QApplication::processEvents(letKeysThrough ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void TForm1::SetHourglassCursor() {
  const QCursor *current = QApplication::overrideCursor();
  if (current && current->shape() == Qt::WaitCursor) return;
  if (current)
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  else
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TForm1::RestoreCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}
