#pragma once

#include <QString>

#include "input/cell_table.h"

class QAbstractItemModel;
class QFileDialog;

// The windows' grids keep their header row and first column as ordinary cells
// (row 0 and column 0 of the model), so copy and save take every cell as shown.

// Every cell's display text, row 0 included.
// With `headerRow`, the model's column titles come first as row 0.
CellTable ModelToCellTable(const QAbstractItemModel &model, bool headerRow = false);

// The whole grid as plain text (tab between cells, a line break after each
// row) and as an HTML table (every text escaped).
QString GridAsPlainText(const QAbstractItemModel &model, bool headerRow = false);
QString GridAsHtml(const QAbstractItemModel &model, bool headerRow = false);

// Puts both forms on the clipboard. False when the clipboard cannot be reached.
bool CopyGridToClipboard(const QAbstractItemModel &model, bool headerRow = false);

// Asks for a file with `dialog` and writes the grid there in the CSV style of
// the data set in memory. Writes nothing when the dialog is cancelled or the
// data set has no CSV style; throws what the writing throws.
void SaveGridWithDialog(QFileDialog &dialog, const QAbstractItemModel &model, bool headerRow = false);

// The text every copy failure shows, leading blank included.
inline constexpr const char *kCopyFailedText = " Copy to the Clipboard failed!";
