#include "grid_column_widths.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace {

// At most this many texts are laid out exactly per column, and none once
// the bounds left lie this close to the widest text found: the column is
// then at most that much wider than it needs. One bound more is kept, the
// widest of those never laid out.
constexpr size_t kExactLayouts = 16;
constexpr size_t kKept = kExactLayouts + 1;
constexpr qreal kCloseEnough = 2.0;

// Kerning narrows a text far more often than it widens it; the widening seen
// in common fonts is a fraction of a pixel (DejaVu Serif's digits: 0.22 px).
qreal ShapingSlack(qreal advanceSum) { return 1.0 + 0.01 * advanceSum; }

}  // namespace

WidestTextMeter::WidestTextMeter(std::vector<QFontMetricsF> fonts) : fonts_(std::move(fonts)) {
  advance_.fill(kUnknown);
  candidates_.reserve(kKept + 1);
}

bool WidestTextMeter::Learn(char16_t u, quint32 &advance) {
  if (advance == kNeedsLayout) return false;
  if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
    advance_[u] = kNeedsLayout;
    return false;
  }
  qreal widest = 0;
  for (const QFontMetricsF &font : fonts_) widest = std::max(widest, font.horizontalAdvance(QChar(u)));
  advance = advance_[u] = static_cast<quint32>(std::ceil(widest * 64));
  return true;
}

qreal WidestTextMeter::Exact(const QString &text) const {
  qreal widest = 0;
  for (const QFontMetricsF &font : fonts_) widest = std::max(widest, font.horizontalAdvance(text));
  return widest;
}

// Keeps the kKept widest bounds; the text is copied only when it is kept.
void WidestTextMeter::Offer(qreal width, bool exact, const QString *text, std::string_view utf8) {
  if (candidates_.size() == kKept && width <= candidates_.back().width) return;
  auto at = std::find_if(candidates_.begin(), candidates_.end(),
                         [width](const Candidate &c) { return c.width < width; });
  candidates_.insert(at, {width, text ? *text : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())),
                          exact});
  if (candidates_.size() > kKept) candidates_.pop_back();
}

void WidestTextMeter::Add(const QString &text) {
  if (text.isEmpty()) return;
  quint64 total = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    quint32 advance = u < kTableEnd ? advance_[u] : kNeedsLayout;
    if (advance >= kNeedsLayout && (u >= kTableEnd || !Learn(u, advance))) {
      Offer(Exact(text), true, &text, {});
      return;
    }
    total += advance;
  }
  const qreal sum = total / 64.0;
  Offer(sum + ShapingSlack(sum), false, &text, {});
}

void WidestTextMeter::Add(std::string_view utf8) {
  if (utf8.empty()) return;
  quint64 total = 0;
  for (const char byte : utf8) {
    const auto b = static_cast<unsigned char>(byte);
    // Beyond ASCII the characters are decoded first.
    quint32 advance = b < 0x80 ? advance_[b] : kNeedsLayout;
    if (advance >= kNeedsLayout && (b >= 0x80 || !Learn(b, advance))) {
      Add(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
      return;
    }
    total += advance;
  }
  const qreal sum = total / 64.0;
  Offer(sum + ShapingSlack(sum), false, nullptr, utf8);
}

qreal WidestTextMeter::Width() const {
  // Exact widths, widest bound first. Any bound left is an answer that shows
  // every text whole; the exact widths only bring it down to the widest text.
  const size_t exact = std::min(candidates_.size(), kExactLayouts);
  qreal widest = 0;
  for (size_t i = 0; i < exact; ++i) {
    const Candidate &c = candidates_[i];
    if (c.width <= widest) return widest;
    if (c.width <= widest + kCloseEnough) return c.width;
    widest = std::max(widest, c.exact ? c.width : Exact(c.text));
  }
  return exact < candidates_.size() ? std::max(widest, candidates_[exact].width) : widest;
}

int CellTextPadding(const QTableView &view) {
  const int textMargin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return 2 * textMargin + (view.showGrid() ? 1 : 0);
}

qreal WidestTextWidth(const QFontMetricsF &metrics, const std::vector<QString> &texts) {
  WidestTextMeter meter({metrics});
  for (const QString &text : texts) meter.Add(text);
  return meter.Width();
}

void SizeColumnsToWidestTexts(QTableView &view, int extra) {
  const QAbstractItemModel *model = view.model();
  if (!model) return;
  WidestTextMeter meter({QFontMetricsF(view.font())});
  const int padding = CellTextPadding(view) + extra;
  const QHeaderView *header = view.horizontalHeader();
  std::vector<int> rows;
  rows.reserve(model->rowCount());
  for (int r = 0; r < model->rowCount(); ++r)
    if (!view.isRowHidden(r)) rows.push_back(r);
  for (int c = 0; c < model->columnCount(); ++c) {
    meter.Clear();
    for (const int r : rows) meter.Add(model->data(model->index(r, c), Qt::DisplayRole).toString());
    int width = static_cast<int>(std::ceil(meter.Width())) + padding;
    if (!header->isHidden()) width = std::max(width, header->sectionSizeHint(c));
    view.setColumnWidth(c, width);
  }
}
