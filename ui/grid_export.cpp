/*
 * Turns a grid model's displayed texts into other forms: a cell table for CSV saving,
 * tab-separated plain text and an escaped HTML table. Each path first gathers every cell through
 * Rows, row by row in the display role, with the horizontal header titles in front when asked. The
 * clipboard copy gathers the rows once and builds both text forms from them.
 */
#include "grid_export.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>

#include "input/csv_grid.h"
#include "input/data_reader.h"

namespace {

// Rows of texts as shown: the column titles first when asked for.
std::vector<QStringList> Rows(const QAbstractItemModel &model, bool headerRow) {
  // One slot more than the model's rows, for the optional title row.
  std::vector<QStringList> rows;
  rows.reserve(model.rowCount() + 1);
  if (headerRow) {
    QStringList titles;
    for (int c = 0; c < model.columnCount(); ++c)
      titles << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    rows.push_back(titles);
  }
  for (int r = 0; r < model.rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model.columnCount(); ++c)
      cells << model.data(model.index(r, c), Qt::DisplayRole).toString();
    rows.push_back(cells);
  }
  return rows;
}

QString PlainText(const std::vector<QStringList> &rows) {
  QString text;
  // Every row, the last one too, ends in a line break.
  for (const QStringList &row : rows) text += row.join('\t') + '\n';
  return text;
}

QString Html(const std::vector<QStringList> &rows) {
  QString html = "<table border=\"1\">\n";
  for (const QStringList &row : rows) {
    html += "<tr>";
    for (const QString &cell : row) html += "<td>" + cell.toHtmlEscaped() + "</td>";
    html += "</tr>\n";
  }
  html += "</table>\n";
  return html;
}

}  // namespace

CellTable ModelToCellTable(const QAbstractItemModel &model, bool headerRow) {
  const auto rows = Rows(model, headerRow);
  CellTable table;
  // The table is as tall as the gathered rows: with titles, a model of 3 rows and 2 columns gives
  // a table 2 columns wide and 4 rows high, with the titles in row 0. Only non-empty texts are
  // handed to SetCell.
  table.SetSize(model.columnCount(), static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].isEmpty()) table.SetCell(c, r, rows[r][c].toStdString());
  return table;
}

QString GridAsPlainText(const QAbstractItemModel &model, bool headerRow) { return PlainText(Rows(model, headerRow)); }

QString GridAsHtml(const QAbstractItemModel &model, bool headerRow) { return Html(Rows(model, headerRow)); }

bool CopyGridToClipboard(const QAbstractItemModel &model, bool headerRow) {
  QClipboard *clipboard = QApplication::clipboard();
  if (!clipboard) return false;
  // A large grid's texts are costly to gather: once for both forms.
  const auto rows = Rows(model, headerRow);
  const QString text = PlainText(rows);
  const QString html = Html(rows);
  // QClipboard::setMimeData takes ownership of this object, so it is not deleted here.
  auto *mime = new QMimeData;
  mime->setText(text);
  mime->setHtml(html);
  clipboard->setMimeData(mime);
  return true;
}

void SaveGridWithDialog(QFileDialog &dialog, const QAbstractItemModel &model, bool headerRow) {
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return;
  const char delimiter = SaveDelimiterForDataSet();
  if (delimiter == 0) return;  // no CSV style for this data set: nothing to write
  // Only the first chosen file is written; QFile::encodeName turns its name into the local 8-bit
  // form the file system expects.
  SaveGridToCsv(ModelToCellTable(model, headerRow), delimiter, QFile::encodeName(files.first()).toStdString());
}
