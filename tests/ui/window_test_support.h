#pragma once

// Shared pieces of the window tests: settings in a temporary folder, a data
// set placed straight into the engine and shown, and answering modal windows.

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>

#include "engine/coefficient_stats.h"
#include "engine/model_history.h"
#include "engine/regression.h"
#include "engine/data_set.h"
#include "input/data_reader.h"
#include "ui/main_window.h"

// The user's settings go to a folder of the test's own.
inline void UseTemporarySettings(const QTemporaryDir &dir) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

// Places the data set, fits and stores it as model 1, as an open leaves it
// (the window's displays are up to the caller).
inline void PlaceFittedDataSet(const DataSet &d) {
  ResetDataReaderState();
  OpenDataSetAsPlaced(d, true);
}

// Runs `answer` on the modal window in front at every poll (every 10 ms)
// while it lives, and records the texts of message boxes; a window that the
// answer leaves open is answered again at the next poll. A timer's slot is
// never re-entered: a modal window that `answer` itself runs is left to
// another answerer.
class ModalAnswerer : public QObject {
 public:
  using Answer = std::function<void(QWidget *)>;
  explicit ModalAnswerer(Answer answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto *box = qobject_cast<QMessageBox *>(modal)) texts.push_back(box->text());
      answer_(modal);
    });
    timer_.start();
  }
  QStringList texts;

 private:
  Answer answer_;
  QTimer timer_;
};

// Runs `act` once, on the first modal window of class W to show up, however
// late it comes (after a file read, say); other modal windows are left alone.
template <class W>
std::unique_ptr<ModalAnswerer> ActOnFirstModal(std::function<void(W &)> act) {
  return std::make_unique<ModalAnswerer>([act = std::move(act), done = false](QWidget *modal) mutable {
    auto *window = qobject_cast<W *>(modal);
    if (!window || done) return;
    done = true;
    act(*window);
  });
}

// Runs `act` once, on the third poll that finds the main window busy (and
// `ready`, when given): well inside a command, past its start. Polls every
// `intervalMs`; 0 polls at every pump of a search.
class ActOnceWhileBusy : public QObject {
 public:
  ActOnceWhileBusy(const TForm1 &form, std::function<void()> act, int intervalMs = 1,
                   std::function<bool()> ready = {})
      : act_(std::move(act)), ready_(std::move(ready)) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this, &form] {
      if (fired_ || !form.Busy() || (ready_ && !ready_())) return;
      if (++polls_ < 3) return;
      fired_ = true;
      timer_.stop();
      act_();
    });
    timer_.start();
  }
  bool Fired() const { return fired_; }
  void Stop() { timer_.stop(); }

 private:
  std::function<void()> act_;
  std::function<bool()> ready_;
  QTimer timer_;
  int polls_ = 0;
  bool fired_ = false;
};

// Accepts a message box with its default (first) button or closes a dialog.
inline void AcceptModal(QWidget *modal) {
  if (auto *box = qobject_cast<QMessageBox *>(modal)) {
    box->accept();
    if (box->isVisible()) box->done(QMessageBox::Ok);
  } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
    dialog->accept();
  }
}

// Types `path` into a file dialog's name box, as a user would (selectFile
// leaves a focused name box alone), and accepts it; with `filter`, chooses
// that file type first (a new filter would change the name's extension).
inline void ChooseFileInDialog(QWidget *modal, const QString &path, const QString &filter = {}) {
  auto *dialog = qobject_cast<QFileDialog *>(modal);
  if (!dialog) return;
  if (!filter.isEmpty()) dialog->selectNameFilter(filter);
  dialog->selectFile(path);
  if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit")) name->setText(path);
  static_cast<QDialog *>(dialog)->accept();  // public in QDialog
}

// A fresh main window as the program starts it, with empty settings and
// engine, shown on screen.
inline std::unique_ptr<TForm1> ShowFreshMainWindow() {
  QSettings("Rendalyx", "file").clear();
  ResetModelState();
  ResetDataReaderState();
  auto form = std::make_unique<TForm1>();
  form->show();
  return form;
}

// The pixels a cell of `view` needs to show `text` whole: the text's width in
// the view's font, the text margin the style keeps on either side of an item
// (PM_FocusFrameHMargin + 1) and the grid line.
inline int PixelsToShowWhole(const QTableView &view, const QString &text) {
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return static_cast<int>(std::ceil(QFontMetricsF(view.font()).horizontalAdvance(text))) + 2 * margin +
         (view.showGrid() ? 1 : 0);
}

// The rows the view shows whose text in `column` the column cuts.
inline QList<int> RowsCut(const QTableView &view, int column) {
  QList<int> cut;
  const QAbstractItemModel &model = *view.model();
  for (int r = 0; r < model.rowCount(); ++r)
    if (!view.isRowHidden(r) &&
        PixelsToShowWhole(view, model.data(model.index(r, column)).toString()) > view.columnWidth(column))
      cut << r;
  return cut;
}

// Gives the window the keyboard, as a user's click on it would.
inline bool ActivateForKeys(QWidget &window) {
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// What is wrong beside a frozen id column, or nothing: it lies over the id
// column at the left edge, and covers a column cut at its edge up to that
// column's end unless the column is wider than the room beside the ids; so
// the column beside it starts whole there, or is that wide.
inline QString FrozenEdgeFault(const QTableView &view, const QTableView &frozen) {
  const QRect area = view.viewport()->geometry();
  const int idWidth = view.columnWidth(0), edge = frozen.geometry().right() + 1 - area.left();
  if (frozen.geometry().left() != area.left()) return "not at the left edge";
  if (frozen.columnWidth(0) != frozen.width()) return "its cells narrower than itself";
  if (edge < idWidth) return QString("%1 pixels wide over an id column of %2").arg(edge).arg(idWidth);
  if (edge > idWidth && view.columnViewportPosition(view.columnAt(edge - 1)) >= idWidth)
    return QString("covers a column that shows whole, to %1").arg(edge);
  const int beside = view.columnAt(edge);
  if (beside < 0) return {};
  const int start = view.columnViewportPosition(beside);
  if (start == edge || (edge == idWidth && view.columnWidth(beside) > area.width() - idWidth)) return {};
  return QString("column %1 cut at %2, from %3").arg(beside).arg(edge).arg(start);
}
