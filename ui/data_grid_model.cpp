#include "data_grid_model.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "engine/model_state.h"
#include "engine/number_format.h"

namespace {

QString Num(Extended x) { return QString::fromStdString(FormatStat(x)); }

// A value of a row the arrays do not hold (no fit yet) is left empty rather
// than read out of bounds.
bool Holds(const TY &values, int i) { return i >= 0 && i < static_cast<int>(values.size()); }

}  // namespace

DataGridModel::DataGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void DataGridModel::SetSize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  cells_.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), QString());
}

void DataGridModel::SetCell(int col, int row, const QString &text) {
  cells_[static_cast<size_t>(row) * cols_ + col] = text;
}

QString DataGridModel::Cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  return cells_[static_cast<size_t>(row) * cols_ + col];
}

void DataGridModel::LoadFromEngine() {
  const ModelState &m = Model;
  // Columns: id, the X columns, Y, estimate, error, and the row's set when a
  // test set is kept out of the fit.
  const int v = std::max(1, m.VarCountRead);
  const int obs = std::max(0, m.ObsCount);
  beginResetModel();
  SetSize(m.UseTestSet ? v + 4 : v + 3, obs + 1);

  for (int j = 1; j <= v - 1; ++j) {
    if (j + 1 <= kMaxVariables) SetCell(j, 0, QString::fromStdString(m.VarNames[j + 1]));
    for (int i = 1; i <= obs; ++i)
      if (i < static_cast<int>(m.VarData.size()) && j + 1 < static_cast<int>(m.VarData[i].size()))
        SetCell(j, i, Num(m.VarData[i][j + 1]));
  }
  SetCell(0, 0, QStringLiteral("id"));
  for (int i = 1; i <= obs; ++i) SetCell(0, i, QString::number(i));

  const QString y = QString::fromStdString(m.YName);
  SetCell(v, 0, y);
  SetCell(v + 1, 0, y + " (estimated)");
  SetCell(v + 2, 0, y + " (error)");
  // A model that could not be computed has no estimates to show.
  const bool fitted = !m.FitFailed;
  for (int i = 1; i <= obs; ++i) {
    if (Holds(m.YValues, i)) SetCell(v, i, Num(m.YValues[i]));
    if (fitted && Holds(m.YFitted, i)) SetCell(v + 1, i, Num(m.YFitted[i]));
    // Observed minus estimated, in extended precision before it is written.
    if (fitted && Holds(m.YValues, i) && Holds(m.YFitted, i)) SetCell(v + 2, i, Num(m.YValues[i] - m.YFitted[i]));
  }

  if (m.UseTestSet)
    for (int i = 1; i <= obs; ++i)
      SetCell(v + 3, i, i <= m.FitCount ? QStringLiteral("Dataset") : QStringLiteral("Test set"));
  endResetModel();
}

int DataGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int DataGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : cols_; }

QVariant DataGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Cell(index.column(), index.row());
    case Qt::BackgroundRole:
      // The header row and the id column look like a grid's fixed cells.
      if (index.row() == 0 || index.column() == 0) return QApplication::palette().brush(QPalette::Button);
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.row() == 0 || index.column() == 0) return Qt::ItemIsEnabled;  // fixed cells
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  return Cell(section, 0);
}
