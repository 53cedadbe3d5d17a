/*
 * Sets the engine's Esc flag on each Esc press in the main window, and never consumes the key.
 */
#include "esc_key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "engine/model_state.h"

EscKeyFilter::EscKeyFilter(QWidget *mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {}

bool EscKeyFilter::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
    auto *widget = qobject_cast<QWidget *>(watched);
    // Esc pressed in another window, or while a modal dialog is open, leaves the flag alone.
    if (widget && widget->window() == mainWindow_ && !QApplication::activeModalWidget()) Model.EscPressed = true;
  }
  return false;
}
