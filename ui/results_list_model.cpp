/*
 * Builds the results table from the stored model history and keeps it ordered for the view. Fill
 * takes at most kMaxListed of the newest models into rows of five ready-made texts. SortByNumber
 * reorders those rows by reading a column's text back as a number. Each change is a model reset,
 * so a view must find its row again by id through RowOfId.
 */
#include "results_list_model.h"

#include <algorithm>
#include <cmath>

#include "engine/model_history.h"
#include "engine/model_state.h"
#include "engine/number_format.h"

// Subtracting instead of comparing means a NaN on either side gives a NaN difference, which is
// neither below nor above zero and so counts as equal.
int StringGrid2CompareCells(long double a, long double b, bool descending) {
  const long double d = a - b;
  const int result = d < 0 ? -1 : d > 0 ? 1 : 0;
  return descending ? -result : result;
}

void ResultsListModel::Fill() {
  const ModelState &m = Model;
  beginResetModel();
  rows_.clear();
  // History ids run from 1 to HistCount. With HistCount 7000 the first listed id is 2001, giving
  // 5000 rows; with HistCount 0, first is 1 and no row is added.
  const int first = std::max(1, m.HistCount - (kMaxListed - 1));
  rows_.reserve(m.HistCount - first + 1);
  for (int k = m.HistCount; k >= first; --k) {
    Row row{k, {}};
    row.cells[0] = QString::number(k);
    // A model whose fit failed was stored without numbers.
    auto number = [](Extended v) { return std::isnan(v) ? QString() : QString::fromStdString(FormatStat(v)); };
    row.cells[1] = number(m.HistRSquared[k]);
    row.cells[2] = number(m.HistSe[k]);
    row.cells[3] = QString::fromStdString(HistoryEquationText(k));
    row.cells[4] = QString::fromStdString(m.HistDesc[k]);
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

void ResultsListModel::SortByNumber(int column, bool descending) {
  auto number = [column](const Row &row) {
    Extended value = 0;
    if (!TryTextToFloat(row.cells[column].toStdString(), value)) value = 0;
    return value;
  };
  std::vector<std::pair<Extended, Row>> keyed;
  keyed.reserve(rows_.size());
  // Each key is parsed once here, not in every comparison; rows_ holds only moved-from rows until
  // the reset below refills it.
  for (auto &row : rows_) keyed.emplace_back(number(row), std::move(row));
  // Because the sort is stable, sorting by R-squared after sorting by error leaves equal R-squared
  // rows in their error order.
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto &a, const auto &b) {
    return StringGrid2CompareCells(a.first, b.first, descending) < 0;
  });
  beginResetModel();
  rows_.clear();
  for (auto &item : keyed) rows_.push_back(std::move(item.second));
  endResetModel();
}

void ResultsListModel::SetErrorTitle(const QString &title) {
  errorTitle_ = title;
  // Only the error column's title changes, so only section 2 is announced.
  emit headerDataChanged(Qt::Horizontal, 2, 2);
}

int ResultsListModel::IdAt(int row) const {
  // Any row outside the list, negative ones included, gives -1.
  return row >= 0 && row < rowCount() ? rows_[row].id : -1;
}

int ResultsListModel::RowOfId(int id) const {
  for (int r = 0; r < rowCount(); ++r)
    if (rows_[r].id == id) return r;
  return -1;
}

QString ResultsListModel::EquationAt(int row) const {
  return row >= 0 && row < rowCount() ? rows_[row].cells[3] : QString();
}

int ResultsListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 5; }

QVariant ResultsListModel::data(const QModelIndex &index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return rows_[index.row()].cells[index.column()];
}

QVariant ResultsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers fall back to the base class, which numbers the rows.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case 0: return QStringLiteral("id");
    case 1: return QStringLiteral("R-Squared");
    case 2: return errorTitle_;
    case 3: return QStringLiteral("Model ");
    case 4: return QStringLiteral("Description of the model");
    default: return {};
  }
}
