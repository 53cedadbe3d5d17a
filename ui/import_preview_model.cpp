/*
 * Serves a CellTable to a Qt view without copying it: counts, texts and header titles are read
 * from the table on each request, with table row 0 as the header and later rows shifted up by one.
 * Per-column flags stored by SetUsable and SetChoice become colour and italic in Look.
 * RepaintColoured then asks the view to fetch the coloured rows again.
 */
#include "import_preview_model.h"

#include <algorithm>

#include <QBrush>
#include <QColor>
#include <QFont>

#include "whole_text_tip.h"

ImportPreviewModel::ImportPreviewModel(QObject *parent) : QAbstractTableModel(parent) {}

void ImportPreviewModel::SetTable(const CellTable *table) {
  beginResetModel();
  table_ = table;
  endResetModel();
}

void ImportPreviewModel::SetUsable(const std::vector<bool> &usable) {
  usable_ = usable;
  RepaintColoured();
}

void ImportPreviewModel::SetChoice(const std::vector<bool> &xColumns, int yColumn) {
  // Unchanged choices send no change signals, so the coloured rows are not fetched again for
  // nothing.
  if (xColumns == xColumns_ && yColumn == yColumn_) return;
  xColumns_ = xColumns;
  yColumn_ = yColumn;
  RepaintColoured();
}

void ImportPreviewModel::RepaintColoured() {
  const int columns = columnCount();
  if (columns == 0) return;
  emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
  // Model row m is table row m + 1, so table rows 1 to 999 are model rows 0 to 998: with 5,000
  // model rows, rows is 999.
  const int rows = std::min(rowCount(), kColouredRows - 1);
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columns - 1), {Qt::ForegroundRole, Qt::FontRole});
}

int ImportPreviewModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid() || !table_) return 0;
  // The header row is not a model row; an empty table gives 0, not -1.
  return std::max(0, table_->RowCount() - 1);
}

int ImportPreviewModel::columnCount(const QModelIndex &parent) const {
  if (parent.isValid() || !table_) return 0;
  return table_->ColCount();
}

QVariant ImportPreviewModel::Look(int column, int tableRow, int role) const {
  // A null variant leaves the view's default look.
  if (tableRow >= kColouredRows) return {};
  const auto flag = [column](const std::vector<bool> &v) {
    return column >= 0 && column < static_cast<int>(v.size()) && v[column];
  };
  // Y is tested before X, so a column that is both is red; a yColumn_ of -1 matches no column.
  const bool isY = column == yColumn_;
  const bool isX = flag(xColumns_);
  if (role == Qt::ForegroundRole) {
    if (isY) return QBrush(QColor(255, 0, 0));
    if (isX) return QBrush(QColor(0, 0, 255));
    if (column < static_cast<int>(usable_.size()) && !usable_[column]) return QBrush(QColor(128, 128, 128));
    return {};
  }
  if (role == Qt::FontRole && (isX || isY)) {
    QFont font;
    font.setItalic(true);
    return font;
  }
  return {};
}

QString ImportPreviewModel::CellText(int col, int row) const {
  const std::string_view text = table_->Cell(col, row);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ImportPreviewModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !table_) return {};
  const int tableRow = index.row() + 1;
  if (role == Qt::DisplayRole) return CellText(index.column(), tableRow);
  return Look(index.column(), tableRow, role);
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || !table_ || section < 0 || section >= table_->ColCount())
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole) return CellText(section, 0);
  if (role == Qt::ToolTipRole) {
    const QString name = CellText(section, 0);
    if (name.isEmpty()) return {};
    return PlainToolTip(name);
  }
  return Look(section, 0, role);
}
