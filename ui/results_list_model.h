#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// The order of two numbers of the list, as a sort compares them: -1, 0 or
// +1, turned round for a descending sort; a NaN difference compares equal.
int StringGrid2CompareCells(long double a, long double b, bool descending);

// The results list: the newest 5000 stored models, one row each, with the
// column titles as the table's header. Rows are kept in the order the last
// fill or sort left them.
class ResultsListModel : public QAbstractTableModel {
 public:
  static constexpr int kMaxListed = 5000;

  using QAbstractTableModel::QAbstractTableModel;

  // Rebuilds every row from the history, newest model first.
  void Fill();
  // Sorts the rows by the number in `column` (1 R-squared, 2 error); a text
  // that is not a number counts as 0. Equal values keep their order.
  void SortByNumber(int column, bool descending);
  // "Error Se" without a test set, "Test/Dataset RMS" with one.
  void SetErrorTitle(const QString &title);

  int IdAt(int row) const;
  int RowOfId(int id) const;  // -1 when not listed
  QString EquationAt(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    int id;
    QString cells[5];
  };
  std::vector<Row> rows_;
  QString errorTitle_ = "Error Se";
};
