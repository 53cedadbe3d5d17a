#pragma once

#include <QTableView>

// A table whose first column stays in place while the others scroll
// sideways: a second view of the same model, showing column 0 only, lies over
// the left edge and shares the selection and the scrolling of the rows (the
// way Qt's Frozen Column example does it). A column cut by its edge is
// covered up to its end, unless it is wider than the room beside it. The
// current cell's focus look can lie under the frozen column, so a table with
// a frame shows its focus by the frame, in the highlight colour. The second view takes no focus;
// a click on it selects as a click on the table does. In a table of whole
// rows, Home and End go to the first and last row and Left and Right scroll
// sideways.
class FrozenColumnView : public QTableView {
  Q_OBJECT

 public:
  explicit FrozenColumnView(QWidget *parent = nullptr);

  void setModel(QAbstractItemModel *model) override;
  // Column 0 is always in view: an index there, or any in a table of whole
  // rows, scrolls the rows only. A cell of another column is brought out
  // from under the frozen column.
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

  // Hides or shows a row in both views.
  void SetRowHidden(int row, bool hide);

  QTableView *FrozenColumn() const { return frozen_; }

 protected:
  bool event(QEvent *event) override;
  void updateGeometries() override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

 private:
  void HideOtherColumns();
  void FollowLook();
  int CoverWidth() const;  // of the column cut at the frozen column's edge
  void PlaceFrozenColumn();

  QTableView *frozen_;
};
