#include "toolbar_button.h"

#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>

namespace {

// At least its designed width, and never narrower than its picture and
// caption need, whatever the caption becomes: a bar squeezed below that would
// cut the caption in its middle ("Ope…ile"). A bar of such buttons keeps the
// window at least as wide as their captions.
class BarButton : public QToolButton {
 public:
  BarButton(QWidget *parent, int designWidth) : QToolButton(parent), designWidth_(designWidth) {}

  QSize sizeHint() const override {
    QSize size = QToolButton::sizeHint();
    size.setWidth(std::max(size.width(), designWidth_));
    return size;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int designWidth_;
};

}  // namespace

QToolButton *MakeBarButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                           const QIcon &icon, int minimumWidth) {
  auto *button = new BarButton(parent, minimumWidth);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(hint);
  button->setIcon(icon);
  button->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  return button;
}

QIcon CopyIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(60, 60, 60), 1.5));
  painter.setBrush(QColor(235, 235, 235));
  painter.drawRect(QRectF(4.5, 3.5, 16, 20));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(11.5, 9.5, 16, 20));
  for (int y = 15; y <= 25; y += 4) painter.drawLine(QPointF(14.5, y), QPointF(24.5, y));
  return QIcon(pixmap);
}
