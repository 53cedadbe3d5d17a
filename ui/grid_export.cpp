#include "grid_export.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace {
QString CellText(const QAbstractItemModel &model, int row, int col) {
  return model.data(model.index(row, col), Qt::DisplayRole).toString();
}
}  // namespace

CellTable ModelToCellTable(const QAbstractItemModel &model) {
  CellTable table;
  table.SetSize(model.columnCount(), model.rowCount());
  for (int r = 0; r < model.rowCount(); ++r)
    for (int c = 0; c < model.columnCount(); ++c) {
      QString text = CellText(model, r, c);
      if (!text.isEmpty()) table.SetCell(c, r, text.toStdString());
    }
  return table;
}

QString GridAsPlainText(const QAbstractItemModel &model) {
  QString text;
  for (int r = 0; r < model.rowCount(); ++r) {
    for (int c = 0; c < model.columnCount(); ++c) {
      if (c > 0) text += '\t';
      text += CellText(model, r, c);
    }
    text += '\n';
  }
  return text;
}

QString GridAsHtml(const QAbstractItemModel &model) {
  QString html = "<table border=\"1\">\n";
  for (int r = 0; r < model.rowCount(); ++r) {
    html += "<tr>";
    for (int c = 0; c < model.columnCount(); ++c)
      html += "<td>" + CellText(model, r, c).toHtmlEscaped() + "</td>";
    html += "</tr>\n";
  }
  html += "</table>\n";
  return html;
}

bool CopyGridToClipboard(const QAbstractItemModel &model) {
  QClipboard *clipboard = QApplication::clipboard();
  if (!clipboard) return false;
  auto *mime = new QMimeData;
  mime->setText(GridAsPlainText(model));
  mime->setHtml(GridAsHtml(model));
  clipboard->setMimeData(mime);
  return true;
}
