#pragma once

#include <QDialog>

#include "ui/main_menus.h"

class QFileDialog;
class QMenu;
class QAction;
class QTableView;
class QToolButton;
class QWidget;
class DataGridModel;
class FrozenColumnView;

// The data window: every observation with the current model's estimate and
// error, to copy or save as CSV. Created for one use and shown modally; it
// fills its grid when it is created and changes nothing in the engine. While
// it is shown the main window's menus are off.
class TDataFrm : public QDialog {
  Q_OBJECT

 public:
  // saveDialog: the main window's CSV save dialog, run by Save; it must
  // outlive this window.
  explicit TDataFrm(QFileDialog *saveDialog, QWidget *parent = nullptr);

  DataGridModel *GridModel() const { return model_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent *event) override;

 private slots:
  void SpeedButton1Click();  // Copy
  void SpeedButton2Click();  // Save
  void SpeedButton3Click();  // Close

 private:
  void FormCreate();
  QToolButton *AddToolButton(QWidget *bar, const char *name, const QString &caption, const QString &hint,
                             const QIcon &icon);

  QFileDialog *saveDialog_;
  DataGridModel *model_ = nullptr;
  FrozenColumnView *grid_ = nullptr;
  QMenu *popup_ = nullptr;
  MainMenusWhileShown menus_;
};
