#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// The data window's cells: every observation with the current model's
// estimate and error. Row 0 (the headers) and column 0 (the ids) are cells of
// the model, so copy and save take them as shown; the view shows them as its
// fixed header row and column, which cannot be selected.
class DataGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit DataGridModel(QObject *parent = nullptr);

  // Rebuilds every cell from the engine's data set and current fit. Reads
  // the engine's state only; values that are not finite are written as the
  // number format writes them.
  void LoadFromEngine();

  QString Cell(int col, int row) const;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // Row 0 again, as the view's header row.
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  void SetSize(int cols, int rows);
  void SetCell(int col, int row, const QString &text);

  int rows_ = 0;
  int cols_ = 0;
  std::vector<QString> cells_;  // row by row
};
