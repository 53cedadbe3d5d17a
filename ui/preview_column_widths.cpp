#include "preview_column_widths.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "grid_column_widths.h"
#include "input/cell_table.h"

void SizePreviewColumns(QTableView &view, const CellTable &table, int cap) {
  QFont italic = view.font();
  italic.setItalic(true);
  WidestTextMeter meter({QFontMetricsF(view.font()), QFontMetricsF(italic)});
  const int padding = CellTextPadding(view);
  const int least = view.horizontalHeader()->defaultSectionSize();
  const int most = std::max(least, cap);
  for (int c = 0; c < table.ColCount(); ++c) {
    meter.Clear();
    for (int r = 1; r < table.RowCount(); ++r) meter.Add(table.Cell(c, r));
    const int width = static_cast<int>(std::ceil(meter.Width())) + padding;
    view.setColumnWidth(c, std::clamp(width, least, most));
  }
}
