#include "file_dialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace {

// Room for the names, in average characters: their widest text within these
// bounds (a longer name still shows elided rather than push the dialog off
// the screen).
constexpr int kNameColumnMinChars = 40;
constexpr int kNameColumnMaxChars = 72;
constexpr int kRows = 28;          // rows of the file list, about
constexpr int kColumnMargin = 16;  // a header section's margins and a gap

// Grows the dialog by `extra` pixels across, `extraDown` down, within the
// screen it is on.
void Grow(QFileDialog *dialog, int extra, int extraDown) {
  if (extra <= 0 && extraDown <= 0) return;
  QSize size = dialog->size() + QSize(std::max(extra, 0), std::max(extraDown, 0));
  if (const QScreen *screen = dialog->screen()) size = size.boundedTo(screen->availableSize());
  dialog->resize(size.expandedTo(dialog->size()));
}

// Runs `act` each time the dialog is about to show.
class OnShow : public QObject {
 public:
  OnShow(QFileDialog *dialog, std::function<void()> act) : QObject(dialog), act_(std::move(act)) {
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == parent() && event->type() == QEvent::Show) act_();
    return false;
  }

 private:
  std::function<void()> act_;
};

class ColumnFitter : public QObject {
 public:
  explicit ColumnFitter(QFileDialog *dialog) : QObject(dialog), dialog_(dialog) {
    // Before the dialog is on screen, from usual texts; then from the rows
    // shown, of a folder read before or while it shows.
    new OnShow(dialog, [this] {
      Fit();
      QTimer::singleShot(0, this, [this] { Fit(); });
    });
    if (auto *model = dialog->findChild<QFileSystemModel *>())
      connect(model, &QFileSystemModel::directoryLoaded, this, [this] { QTimer::singleShot(0, this, [this] { Fit(); }); });
  }

 private:
  // Sizes Size, Type and Date Modified to their widest text (of the rows
  // shown, and of texts as wide as they usually get) and lets Name take the
  // rest; the side bar gets its widest entry. Then grows the dialog until
  // all of it fits.
  void Fit() {
    if (!dialog_ || !dialog_->isVisible()) return;
    auto *tree = dialog_->findChild<QTreeView *>("treeView");
    if (!tree || !tree->isVisible()) return;  // the list view shows no columns
    QHeaderView *header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics metrics = tree->fontMetrics();
    const QString samples[] = {
        QString(),
        QLocale::system().formattedDataSize(1023 * 1024 + 1000),
        QStringLiteral("Excel 2007 spreadsheet"),
        QLocale::system().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat),
    };
    auto *view = static_cast<QAbstractItemView *>(tree);  // sizeHintForColumn is public there
    int wanted = std::clamp(view->sizeHintForColumn(0), metrics.averageCharWidth() * kNameColumnMinChars,
                            metrics.averageCharWidth() * kNameColumnMaxChars);
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      header->setSectionResizeMode(column, QHeaderView::Interactive);
      int width = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
      if (column < 4) width = std::max(width, metrics.horizontalAdvance(samples[column]) + kColumnMargin);
      header->resizeSection(column, width);
      wanted += width;
    }
    int extra = wanted - tree->viewport()->width();

    auto *sidebar = dialog_->findChild<QAbstractItemView *>("sidebar");
    auto *splitter = dialog_->findChild<QSplitter *>("splitter");
    if (sidebar && splitter && splitter->count() == 2) {
      const int side = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + kColumnMargin;
      QList<int> sizes = splitter->sizes();
      if (sizes[0] < side) {
        extra += side - sizes[0];
        sizes[1] += sizes[0] - side;
        sizes[0] = side;
        splitter->setSizes(sizes);
      }
    }
    // The type box under the list takes the rest of the dialog's width: the
    // dialog grows until the longest type's name shows whole there too.
    if (auto *types = dialog_->findChild<QComboBox *>("fileTypeCombo")) {
      QStyleOptionComboBox option;
      option.initFrom(types);
      const QRect field =
          types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, types);
      int longest = 0;
      for (int i = 0; i < types->count(); ++i)
        longest = std::max(longest, types->fontMetrics().horizontalAdvance(types->itemText(i)));
      extra = std::max(extra, longest - field.width());
    }
    Grow(dialog_, extra, kRows * metrics.lineSpacing() - tree->viewport()->height());
  }

  QPointer<QFileDialog> dialog_;
};

}  // namespace

void ShowColumnsWhole(QFileDialog *dialog) { new ColumnFitter(dialog); }

QString FilterExtension(const QString &filter) {
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;()*]+)"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

void DefaultSuffixFollowsFilter(QFileDialog *dialog) {
  auto follow = [dialog](const QString &filter) {
    const QString extension = FilterExtension(filter);
    if (!extension.isEmpty()) dialog->setDefaultSuffix(extension);
  };
  QObject::connect(dialog, &QFileDialog::filterSelected, dialog, follow);

  // A type chosen from code (selectNameFilter) raises no signal: take it when
  // the dialog shows.
  new OnShow(dialog, [dialog, follow] { follow(dialog->selectedNameFilter()); });
}
