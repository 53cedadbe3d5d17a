#pragma once

#include <QHeaderView>

// A header whose titles wider than their sections show their start and end
// in "…". Qt's own header cuts such a title at the section's edges, on both
// sides when it is centred, without a mark.
class ElidingHeader : public QHeaderView {
 public:
  explicit ElidingHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;
};
