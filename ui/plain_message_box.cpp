#include "plain_message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <algorithm>

namespace {

// From this width on a message box wraps its text; a title never makes a
// box wider than that.
constexpr int kWidestForTitle = 500;

}  // namespace

QMessageBox::StandardButton ShowPlainMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                                const QString &text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  WidenForTitle(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString MessageBoxTitle() { return QApplication::applicationName(); }

// The window manager draws the title, in a font of its own, so the width is
// an estimate. Qt's message box allows the title in the application's
// title-bar font plus 50 pixels, which leaves titles shortened under window
// managers that draw them bold between an icon and three buttons (openbox's
// default theme needs 235 pixels for "Rendalyx 2D 3.2.1", which Qt's rule
// makes 160). So: the title in the bold face of that font, the icon and the
// minimise, maximise and close buttons each about as wide as the bar is high
// (a line and 8 pixels), and a line's height of margin either side.
int TitleBarWidth(const QString &title) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int barHeight = metrics.height() + 8;
  return metrics.horizontalAdvance(title) + 4 * barHeight + 2 * metrics.height();
}

// The box fixes its own size when shown, from its layout's minimum width: a
// spacer across a row of its own raises that minimum.
void WidenForTitle(QMessageBox &box) {
  auto *grid = qobject_cast<QGridLayout *>(box.layout());
  if (!grid) return;
  const QMargins margins = grid->contentsMargins();
  const int width = std::min(TitleBarWidth(box.windowTitle()), kWidestForTitle) - margins.left() - margins.right();
  grid->addItem(new QSpacerItem(std::max(width, 0), 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                0, 1, grid->columnCount());
}
