/*
 * Sizes each column of the import preview to its widest data value, measured in both the regular
 * and the italic face. Each width is then clamped between the header's default section width and
 * cap.
 */
#include "preview_column_widths.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <vector>

#include "grid_column_widths.h"
#include "input/cell_table.h"

void SizePreviewColumns(QTableView &view, const CellTable &table, int cap) {
  QFont italic = view.font();
  italic.setItalic(true);
  const WidestTextMeter fresh({QFontMetricsF(view.font()), QFontMetricsF(italic)});
  // One meter per column, each a copy of fresh; a non-positive column count gives none.
  std::vector<WidestTextMeter> meters(static_cast<std::size_t>(std::max(0, table.ColCount())), fresh);
  // Row by row, the cells each row holds: a wide table of mostly empty rows
  // costs its values only.
  for (int r = 1; r < table.RowCount(); ++r)
    table.ForEachCell(r, [&](int col, std::string_view text) { meters[static_cast<std::size_t>(col)].Add(text); });
  const int padding = CellTextPadding(view);
  const int least = view.horizontalHeader()->defaultSectionSize();
  // When cap is below the default width, most equals least, and every column gets the default
  // width.
  const int most = std::max(least, cap);
  for (int c = 0; c < table.ColCount(); ++c) {
    // Rounded up to whole pixels before the padding is added: 57.2 with a padding of 6 gives 64.
    const int width = static_cast<int>(std::ceil(meters[static_cast<std::size_t>(c)].Width())) + padding;
    view.setColumnWidth(c, std::clamp(width, least, most));
  }
}
