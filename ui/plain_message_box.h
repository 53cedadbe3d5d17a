#pragma once

#include <QMessageBox>

// A modal message box whose text is shown as written, never as markup: the
// texts can carry names from the user's file. Returns the button pressed.
QMessageBox::StandardButton ShowPlainMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);
