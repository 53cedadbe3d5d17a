#pragma once

#include <QListWidget>

// A check list of names that may be longer than the list is wide: an item
// shows the start of its name and "…", and its whole name when pointed at;
// the list never scrolls sideways (Qt's own list widens every item to the
// longest name and cuts them all at its edge, without a mark). While it has
// the keyboard focus its frame takes the highlight colour.
class ElidingCheckList : public QListWidget {
 public:
  explicit ElidingCheckList(QWidget *parent = nullptr);

 protected:
  bool event(QEvent *event) override;
};
