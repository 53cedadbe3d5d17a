#pragma once

#include <QObject>

class QWidget;

// Sees every key before the focused control of the main window: Esc sets the
// cancel flag of the long operations and still goes on to the control. Keys
// of another window (a modal dialog above the main window) are left alone.
class EscKeyFilter : public QObject {
 public:
  explicit EscKeyFilter(QWidget *mainWindow);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QWidget *mainWindow_;
};
