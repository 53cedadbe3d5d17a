#pragma once

#include <QPushButton>

// A flat push button that shows the keyboard focus: while it has the focus it
// is drawn as a normal button, with the style's focus frame; a flat button's
// plain look would otherwise give a keyboard user no sign of where Tab went.
class FlatButton : public QPushButton {
  Q_OBJECT
 public:
  explicit FlatButton(const QString &text, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};
