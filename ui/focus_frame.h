#pragma once

class QFrame;
class QRect;
class QWidget;

// Draws the frame of `frame` (a list, a table) in the highlight colour while
// it has the keyboard focus. The styles here mark a focused list or table
// only by a faint frame round its current item, which a keyboard user hardly
// sees. Call it after the widget has painted itself.
void PaintFocusFrame(QFrame &frame);

// A frame `width` pixels wide just inside `rect` of `widget`, in the
// highlight colour: the look of the keyboard focus on lists, tables and the
// chart.
void DrawHighlightFrame(QWidget &widget, const QRect &rect, int width);
