#pragma once

#include <QFontMetricsF>
#include <QString>
#include <array>
#include <string_view>
#include <vector>

class QTableView;

// Column widths that show every text of a grid whole. The texts of every row
// are measured with the font's metrics: the view's own sizing lays each text
// out through the delegate, which is too slow for 100,000 rows, and
// resizeColumnsToContents() looks at about 1,000 rows only.

// What a cell adds to its text's width: the style's text margin on both
// sides (PM_FocusFrameHMargin + 1, as the style lays out an item) and the
// grid line when the view draws one.
int CellTextPadding(const QTableView &view);

// The widest of many texts, given one at a time, as the widest of its fonts
// draws each (a column whose cells turn italic when chosen is measured in
// both faces). Summed character advances bound every text cheaply; only the
// few texts whose bound comes near the widest are laid out exactly. Texts
// are copied only while they are among the widest bounds so far, so a column
// of millions of cells can be measured straight from where it is stored.
class WidestTextMeter {
 public:
  explicit WidestTextMeter(std::vector<QFontMetricsF> fonts);

  void Add(const QString &text);
  void Add(std::string_view utf8);
  // The width in pixels of the widest text added since the last Clear (never
  // less than it draws in any of the fonts); 0 without texts.
  qreal Width() const;
  // Forgets the texts; what was learnt of the fonts stays.
  void Clear() { candidates_.clear(); }

 private:
  // Characters below U+0300 (Latin, Latin-1, the Latin extensions, the middle
  // dot) sit side by side without shaping of their own; from the combining
  // marks on, a text is laid out whole.
  static constexpr char16_t kTableEnd = 0x0300;
  static constexpr quint32 kUnknown = 0xffffffff, kNeedsLayout = 0xfffffffe;

  struct Candidate {
    qreal width;  // never less than the text's drawn width
    QString text;
    bool exact;
  };

  // Advances in 1/64 pixel, rounded up, learnt as characters come up: false
  // when the character needs the text laid out as a whole (controls; from
  // kTableEnd on, combining marks and other scripts are never looked up).
  bool Learn(char16_t u, quint32 &advance);
  qreal Exact(const QString &text) const;
  void Offer(qreal width, bool exact, const QString *text, std::string_view utf8);

  std::vector<QFontMetricsF> fonts_;
  std::array<quint32, kTableEnd> advance_;
  std::vector<Candidate> candidates_;  // the widest bounds, widest first
};

// The width in pixels of the widest of `texts` as the font draws them (never
// less).
qreal WidestTextWidth(const QFontMetricsF &metrics, const std::vector<QString> &texts);

// Sets every column of `view` to its widest display text over all rows the
// view shows, plus the cell padding and `extra` pixels, and never narrower
// than its title in the header when the header shows. The view's font is
// used; the models here set no font of their own.
void SizeColumnsToWidestTexts(QTableView &view, int extra = 0);
