#pragma once

#include <QString>
#include <vector>

class QFontMetricsF;
class QTableView;

// Column widths that show every text of a grid whole. The texts of every row
// are measured with the font's metrics: the view's own sizing lays each text
// out through the delegate, which is too slow for 100,000 rows, and
// resizeColumnsToContents() looks at about 1,000 rows only.

// What a cell adds to its text's width: the style's text margin on both
// sides (PM_FocusFrameHMargin + 1, as the style lays out an item) and the
// grid line when the view draws one.
int CellTextPadding(const QTableView &view);

// The width in pixels of the widest of `texts` as the font draws them (never
// less). Summed character advances bound every text cheaply; only the few
// texts whose bound comes near the widest are laid out exactly.
qreal WidestTextWidth(const QFontMetricsF &metrics, const std::vector<QString> &texts);

// Sets every column of `view` to its widest display text over all rows the
// view shows, plus the cell padding and `extra` pixels, and never narrower
// than its title in the header when the header shows. The view's font is
// used; the models here set no font of their own.
void SizeColumnsToWidestTexts(QTableView &view, int extra = 0);
