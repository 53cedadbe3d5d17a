#include "frozen_column_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

#include "focus_frame.h"

FrozenColumnView::FrozenColumnView(QWidget *parent) : QTableView(parent), frozen_(new QTableView(this)) {
  frozen_->setObjectName("FrozenColumn");
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->setTabKeyNavigation(false);
  frozen_->setFrameShape(QFrame::NoFrame);
  frozen_->verticalHeader()->hide();
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Sideways by pixels, so a column scrolls under the frozen one smoothly.
  setHorizontalScrollMode(ScrollPerPixel);
  viewport()->stackUnder(frozen_);

  QScrollBar *rows = verticalScrollBar(), *frozenRows = frozen_->verticalScrollBar();
  connect(frozenRows, &QAbstractSlider::valueChanged, rows, &QAbstractSlider::setValue);
  connect(rows, &QAbstractSlider::valueChanged, frozenRows, &QAbstractSlider::setValue);
  // The frozen view may learn its row count after the table scrolled.
  connect(frozenRows, &QAbstractSlider::rangeChanged, this,
          [rows, frozenRows] { frozenRows->setValue(rows->value()); });
  // Any column's width can change what lies at the frozen column's edge.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, &FrozenColumnView::PlaceFrozenColumn);
  connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, this, &FrozenColumnView::PlaceFrozenColumn);
  connect(verticalHeader(), &QHeaderView::sectionResized, frozen_,
          [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
  // The pop-up menu of the table serves its frozen column too.
  connect(frozen_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    emit customContextMenuRequested(viewport()->mapFromGlobal(frozen_->viewport()->mapToGlobal(pos)));
  });
}

void FrozenColumnView::setModel(QAbstractItemModel *model) {
  QTableView::setModel(model);
  frozen_->setModel(model);
  frozen_->setSelectionModel(selectionModel());
  HideOtherColumns();
  if (!model) return;
  // A reset brings back every column of the frozen view.
  connect(model, &QAbstractItemModel::modelReset, this, &FrozenColumnView::HideOtherColumns,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::columnsInserted, this, &FrozenColumnView::HideOtherColumns,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::layoutChanged, this, &FrozenColumnView::HideOtherColumns,
          Qt::UniqueConnection);
}

void FrozenColumnView::HideOtherColumns() {
  if (!model()) return;
  for (int c = 1; c < model()->columnCount(); ++c) frozen_->setColumnHidden(c, true);
  PlaceFrozenColumn();
}

void FrozenColumnView::SetRowHidden(int row, bool hide) {
  setRowHidden(row, hide);
  frozen_->setRowHidden(row, hide);
}

void FrozenColumnView::scrollTo(const QModelIndex &index, ScrollHint hint) {
  QScrollBar *sideways = horizontalScrollBar();
  // In a list of whole rows only the row needs to come into view: a click on
  // a cell partly out of view does not move the list sideways.
  if (index.column() == 0 || selectionBehavior() == SelectRows) {
    const int kept = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(kept);
    return;
  }
  QTableView::scrollTo(index, hint);
  const int covered = columnWidth(0) - visualRect(index).left();
  if (covered > 0 && index.isValid()) sideways->setValue(sideways->value() - covered);
}

QModelIndex FrozenColumnView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  if (selectionBehavior() == SelectRows) {
    // A list of whole rows: Left and Right scroll it sideways (the rows'
    // cells are not chosen one by one, and bringing a cell into view leaves
    // the list where it is).
    if (cursorAction == MoveLeft || cursorAction == MoveRight) {
      horizontalScrollBar()->triggerAction(cursorAction == MoveLeft ? QAbstractSlider::SliderSingleStepSub
                                                                    : QAbstractSlider::SliderSingleStepAdd);
      return currentIndex();
    }
    // Home and End go to the first and last row, in the column the cursor
    // is in, so the list does not scroll sideways.
    const bool homeOrEnd = cursorAction == MoveHome || cursorAction == MoveEnd;
    const QModelIndex next =
        QTableView::moveCursor(cursorAction, homeOrEnd ? modifiers | Qt::ControlModifier : modifiers);
    return homeOrEnd && currentIndex().isValid() ? next.siblingAtColumn(currentIndex().column()) : next;
  }
  // The cursor does not rest under the frozen column on a cell that cannot
  // be selected (a grid's fixed cells); it stays in the column beside it.
  const QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
  if (next.column() != 0 || (next.flags() & Qt::ItemIsSelectable)) return next;
  const QModelIndex beside = next.siblingAtColumn(1);
  return beside.isValid() ? beside : next;
}

// The frame is repainted with the widget at every change of focus.
bool FrozenColumnView::event(QEvent *event) {
  const bool done = QTableView::event(event);
  if (event->type() == QEvent::Paint) PaintFocusFrame(*this);
  return done;
}

void FrozenColumnView::updateGeometries() {
  QTableView::updateGeometries();
  FollowLook();
  PlaceFrozenColumn();
}

// The settings the owner gives the table after building it hold for the
// frozen column as well.
void FrozenColumnView::FollowLook() {
  QHeaderView *rows = verticalHeader(), *frozenRows = frozen_->verticalHeader();
  if (frozenRows->minimumSectionSize() != rows->minimumSectionSize())
    frozenRows->setMinimumSectionSize(rows->minimumSectionSize());
  if (frozenRows->defaultSectionSize() != rows->defaultSectionSize())
    frozenRows->setDefaultSectionSize(rows->defaultSectionSize());
  QHeaderView *top = horizontalHeader(), *frozenTop = frozen_->horizontalHeader();
  frozenTop->setVisible(!top->isHidden());
  frozenTop->setDefaultAlignment(top->defaultAlignment());
  frozenTop->setSectionsClickable(top->sectionsClickable());
  frozenTop->setHighlightSections(top->highlightSections());
  frozen_->setVerticalScrollMode(verticalScrollMode());
  frozen_->setSelectionBehavior(selectionBehavior());
  frozen_->setSelectionMode(selectionMode());
  frozen_->setEditTriggers(editTriggers());
  if (frozen_->showGrid() != showGrid()) frozen_->setShowGrid(showGrid());
  frozen_->setWordWrap(wordWrap());
  frozen_->setContextMenuPolicy(contextMenuPolicy() == Qt::CustomContextMenu ? Qt::CustomContextMenu
                                                                               : Qt::DefaultContextMenu);
}

// A column cut by the frozen column's edge would show its end beside the
// ids and read as part of them ("...60" of an R-squared): the frozen column
// covers it up to its end. A column wider than the room beside the frozen
// column is read a part at a time and stays uncovered; any other shows
// whole a little further back.
int FrozenColumnView::CoverWidth() const {
  const int edge = columnWidth(0);
  const int column = columnAt(edge);
  if (column <= 0) return 0;
  const int start = columnViewportPosition(column);
  if (start >= edge || columnWidth(column) > viewport()->width() - edge) return 0;
  return start + columnWidth(column) - edge;
}

void FrozenColumnView::PlaceFrozenColumn() {
  const QRect area = viewport()->geometry();
  const QHeaderView *top = horizontalHeader();
  const int headerTop = top->isHidden() ? area.top() : top->geometry().top();
  if (!top->isHidden()) frozen_->horizontalHeader()->setFixedHeight(top->height());
  // The id cells themselves widen over the cut column, so the row lines and
  // the selected row's colour run on across it.
  const int width = columnWidth(0) + CoverWidth();
  if (frozen_->columnWidth(0) != width) frozen_->setColumnWidth(0, width);
  frozen_->setGeometry(area.left(), headerTop, width, area.bottom() + 1 - headerTop);
  frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}
