#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

// The flat buttons of the windows' button bars: a picture above the caption,
// the hint as a tool tip; at least `minimumWidth` wide and never narrower than
// the caption.
QToolButton *MakeBarButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                           const QIcon &icon, int minimumWidth = 64);

// Two overlapping sheets: the style offers no copy picture of its own.
QIcon CopyIcon();
