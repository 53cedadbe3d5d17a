/*
 * Serves the statistics grid to a Qt view. Refresh copies the texts that StatisticsCells builds.
 * data answers the display, background, foreground and font roles from those texts and from
 * StatisticsCellStyle. Styles are worked out again from the live model on every call, so colours
 * can change between refreshes while texts change only on Refresh.
 */
#include "statistics_grid_model.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

void StatisticsGridModel::Refresh() {
  beginResetModel();
  cells_ = StatisticsCells();
  endResetModel();
}

int StatisticsGridModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int StatisticsGridModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : kStatisticsColumns;
}

QVariant StatisticsGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row(), col = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(cells_[row][col]);
    case Qt::BackgroundRole: {
      const CellStyle style = StatisticsCellStyle(cells_, col, row);
      // Label cells take the button colour from the application palette, so they follow the theme.
      if (style.brush == CellBrush::Label) return QApplication::palette().color(QPalette::Button);
      if (style.brush == CellBrush::Value) return QColor(255, 251, 240);  // cream
      // Row 0 is painted white where no style applies; other unstyled cells keep the view's
      // default.
      if (row == 0) return QColor(Qt::white);
      return {};
    }
    case Qt::ForegroundRole: {
      const CellStyle style = StatisticsCellStyle(cells_, col, row);
      if (style.ink == CellInk::Blue) return QColor(0, 0, 255);
      if (style.ink == CellInk::Red) return QColor(255, 0, 0);
      return {};
    }
    case Qt::FontRole: {
      if (!StatisticsCellStyle(cells_, col, row).bold) return {};
      QFont font = QApplication::font();
      font.setBold(true);
      return font;
    }
    default:
      return {};
  }
}

QVariant StatisticsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Each column title is row 0's text: the id over column 0, and that row's empty cells elsewhere.
  return cells_.empty() || section < 0 || section >= kStatisticsColumns ? QString()
                                                                        : QString::fromStdString(cells_[0][section]);
}
