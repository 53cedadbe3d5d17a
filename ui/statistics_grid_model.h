#pragma once

#include <QAbstractTableModel>

#include "statistics_cells.h"

// The statistics grid: the cell texts of the last ShowStatistics, painted from
// the model's values at every repaint.
class StatisticsGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Takes the cells of the current fit (one reset, not one signal per cell).
  void Refresh();
  const GridTexts &Cells() const { return cells_; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  // Row 0 again, for the view's top row: its column borders are the ones the
  // user drags.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  GridTexts cells_;
};
