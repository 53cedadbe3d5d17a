#pragma once

class QFrame;

// Draws the frame of `frame` (a list, a table) in the highlight colour while
// it has the keyboard focus. The styles here mark a focused list or table
// only by a faint frame round its current item, which a keyboard user hardly
// sees. Call it after the widget has painted itself.
void PaintFocusFrame(QFrame &frame);
