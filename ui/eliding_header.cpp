#include "eliding_header.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionHeader>

ElidingHeader::ElidingHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

void ElidingHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  // The section's own font (italic for a chosen column) draws the title.
  QFont font = this->font();
  const QVariant sectionFont = model() ? model()->headerData(logicalIndex, orientation(), Qt::FontRole) : QVariant();
  if (sectionFont.canConvert<QFont>()) font = sectionFont.value<QFont>().resolve(font);
  // The style draws the title inside the section less its margin on each side.
  const int room = sectionSize(logicalIndex) - 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
  option->text = QFontMetrics(font).elidedText(option->text, Qt::ElideRight, std::max(0, room));
}
