/*
 * Paints the button from its own style option, changing only the Flat feature.
 */
#include "flat_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

FlatButton::FlatButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
  setFlat(true);
  // Focus alone never makes it the dialog's default button.
  setAutoDefault(false);
}

void FlatButton::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  if (hasFocus()) option.features &= ~QStyleOptionButton::Flat;
  painter.drawControl(QStyle::CE_PushButton, option);
}
