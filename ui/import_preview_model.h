#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "input/cell_table.h"

// The import window's preview of the loaded file: a table model over the
// reader's cell table, so even a very large file costs nothing until its rows
// are scrolled into view. Row 0 of the table (the names) is the horizontal
// header, each name its own tooltip; model row m is table row m + 1.
//
// Colouring, for table rows below 1000 and the header: columns that failed the
// check grey, the checked X columns blue italic, the chosen Y column red
// italic (red wins over blue).
class ImportPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ImportPreviewModel(QObject *parent = nullptr);

  // The table must outlive the model or be replaced before it goes.
  void SetTable(const CellTable *table);
  void SetUsable(const std::vector<bool> &usable);
  // The file columns chosen in the lists; yColumn -1 when none.
  void SetChoice(const std::vector<bool> &xColumns, int yColumn);

  // The table rows from this one on keep the normal look.
  static constexpr int kColouredRows = 1000;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // The look of a cell of file column `column` in table row `tableRow`.
  QVariant Look(int column, int tableRow, int role) const;
  QString CellText(int col, int row) const;  // a table cell as the grid shows it
  void RepaintColoured();

  const CellTable *table_ = nullptr;
  std::vector<bool> usable_;
  std::vector<bool> xColumns_;
  int yColumn_ = -1;
};
