#include "grid_column_widths.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Characters below U+0300 (Latin, Latin-1, the Latin extensions, the middle
// dot) sit side by side without shaping of their own; from the combining
// marks on, a text is laid out whole.
constexpr char16_t kTableEnd = 0x0300;

// At most this many texts are laid out exactly per column, and none once
// the bounds left lie this close to the widest text found: the column is
// then at most that much wider than it needs.
constexpr size_t kExactLayouts = 16;
constexpr qreal kCloseEnough = 2.0;

// Kerning narrows a text far more often than it widens it; the widening seen
// in common fonts is a fraction of a pixel (DejaVu Serif's digits: 0.22 px).
qreal ShapingSlack(qreal advanceSum) { return 1.0 + 0.01 * advanceSum; }

// Advances in 1/64 pixel, rounded up, filled as characters come up.
class AdvanceTable {
 public:
  explicit AdvanceTable(const QFontMetricsF &metrics) : metrics_(metrics) { advance_.fill(kUnknown); }

  // The sum of the characters' advances; false when a character needs the
  // text laid out as a whole (controls, combining marks, other scripts).
  bool Sum(const QString &text, qreal &sum) {
    quint64 total = 0;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u >= kTableEnd) return false;
      quint32 advance = advance_[u];
      if (advance >= kNeedsLayout) {
        if (advance == kNeedsLayout || !Learn(u, advance)) return false;
      }
      total += advance;
    }
    sum = total / 64.0;
    return true;
  }

 private:
  static constexpr quint32 kUnknown = 0xffffffff, kNeedsLayout = 0xfffffffe;

  bool Learn(char16_t u, quint32 &advance) {
    if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
      advance_[u] = kNeedsLayout;
      return false;
    }
    advance = advance_[u] = static_cast<quint32>(std::ceil(metrics_.horizontalAdvance(QChar(u)) * 64));
    return true;
  }

  const QFontMetricsF &metrics_;
  std::array<quint32, kTableEnd> advance_;
};

struct Bound {
  qreal width;  // never less than the text's drawn width
  size_t text;
  bool exact;
};

}  // namespace

int CellTextPadding(const QTableView &view) {
  const int textMargin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return 2 * textMargin + (view.showGrid() ? 1 : 0);
}

qreal WidestTextWidth(const QFontMetricsF &metrics, const std::vector<QString> &texts) {
  AdvanceTable table(metrics);
  std::vector<Bound> bounds;
  bounds.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].isEmpty()) continue;
    qreal sum = 0;
    if (table.Sum(texts[i], sum))
      bounds.push_back({sum + ShapingSlack(sum), i, false});
    else
      bounds.push_back({metrics.horizontalAdvance(texts[i]), i, true});
  }
  // Exact widths, widest bound first. Any bound left is an answer that shows
  // every text whole; the exact widths only bring it down to the widest text.
  const size_t exact = std::min(bounds.size(), kExactLayouts);
  std::partial_sort(bounds.begin(), bounds.begin() + exact, bounds.end(),
                    [](const Bound &a, const Bound &b) { return a.width > b.width; });
  qreal widest = 0;
  for (size_t i = 0; i < exact; ++i) {
    if (bounds[i].width <= widest) return widest;
    if (bounds[i].width <= widest + kCloseEnough) return bounds[i].width;
    widest = std::max(widest, bounds[i].exact ? bounds[i].width : metrics.horizontalAdvance(texts[bounds[i].text]));
  }
  return exact < bounds.size() ? std::max(widest, bounds[exact].width) : widest;
}

void SizeColumnsToWidestTexts(QTableView &view, int extra) {
  const QAbstractItemModel *model = view.model();
  if (!model) return;
  const QFontMetricsF metrics(view.font());
  const int padding = CellTextPadding(view) + extra;
  const QHeaderView *header = view.horizontalHeader();
  std::vector<int> rows;
  rows.reserve(model->rowCount());
  for (int r = 0; r < model->rowCount(); ++r)
    if (!view.isRowHidden(r)) rows.push_back(r);
  std::vector<QString> texts;
  texts.reserve(rows.size());
  for (int c = 0; c < model->columnCount(); ++c) {
    texts.clear();
    for (const int r : rows) texts.push_back(model->data(model->index(r, c), Qt::DisplayRole).toString());
    int width = static_cast<int>(std::ceil(WidestTextWidth(metrics, texts))) + padding;
    if (!header->isHidden()) width = std::max(width, header->sectionSizeHint(c));
    view.setColumnWidth(c, width);
  }
}
