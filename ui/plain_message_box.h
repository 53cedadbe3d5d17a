#pragma once

#include <QMessageBox>

// A modal message box whose text is shown as written, never as markup: the
// texts can carry names from the user's file. Returns the button pressed.
// Every box is at least as wide as its title bar needs (WidenForTitle).
QMessageBox::StandardButton ShowPlainMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The title of every message box: the application's title (the main window
// sets it, with the version), whichever window shows the box.
QString MessageBoxTitle();

// The width a window needs for the window manager to show `title` whole in
// its title bar, estimated from the application's title-bar font.
int TitleBarWidth(const QString &title);

// Makes `box` at least TitleBarWidth() of its title wide (up to the width
// from which the box wraps its text). Call it last before exec(): setting
// the icon or further texts rebuilds the box's layout.
void WidenForTitle(QMessageBox &box);
