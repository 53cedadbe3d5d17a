#include <gtest/gtest.h>

#include "input/cell_table.h"
#include "input/read_error.h"

namespace {

TEST(CellTableTest, ResizingKeepsSharedCellsAndEmptiesTheRest) {
  CellTable t;
  t.SetSize(3, 2);
  t.SetCell(2, 1, "c");
  t.SetCell(0, 0, "a");
  EXPECT_EQ(t.Cell(1, 1), "") << "a cell never set";
  EXPECT_EQ(t.Cell(5, 9), "") << "outside the table";
  t.SetColCount(2);
  t.SetColCount(3);
  EXPECT_EQ(t.Cell(2, 1), "") << "cut off, then widened again";
  EXPECT_EQ(t.Cell(0, 0), "a");
  t.SetRowCount(1);
  t.SetRowCount(4);
  EXPECT_EQ(t.RowCount(), 4);
  EXPECT_EQ(t.Cell(0, 0), "a");
  EXPECT_THROW(t.SetCell(3, 0, "x"), std::out_of_range);
}

TEST(CellTableTest, LimitsGuardTheMemory) {
  CellTable t(4, 3);
  t.SetSize(5, 3);
  t.SetCell(0, 0, "a");
  t.SetCell(1, 0, "b");
  t.SetCell(0, 1, "c");
  t.SetCell(0, 1, "c2");   // replacing costs nothing
  t.SetCell(4, 2, "");     // an empty text stores nothing
  EXPECT_THROW(t.SetCell(1, 2, "d"), FileReadError) << "needs 2 more cells: 5 > 4";
  t.SetCell(0, 2, "d");
  t.SetColCount(1);          // frees one cell (b)
  t.SetColCount(5);
  t.SetCell(1, 0, "e");      // back to 4
  EXPECT_NO_THROW(t.SetCell(0, 2, "f")) << "replacing";
  EXPECT_THROW(t.SetCell(1, 1, "g"), FileReadError);

  EXPECT_THROW(t.SetRowCount(4), FileReadError);
}

TEST(CellTableTest, KeptTextsCountAsCopiesButAreHeldOnce) {
  CellTable t;
  t.SetSize(3, 2);
  const std::string note(40, 'n');
  t.SetPendingCell(0, 0, 0);
  t.SetPendingCell(2, 1, 0);
  // Own texts beside them, one that looks like a mark included.
  const std::string marked = "\xFF\x01\x00\x00\x00";
  t.SetCell(1, 0, marked);
  t.SetCell(1, 1, "own");
  EXPECT_FALSE(t.ResolvePendingCells({t.KeepText(note)}));
  EXPECT_EQ(t.Cell(0, 0), note);
  EXPECT_EQ(t.Cell(2, 1), note);
  EXPECT_EQ(t.Cell(0, 0).data(), t.Cell(2, 1).data()) << "held once";
  EXPECT_EQ(t.Cell(1, 0), marked);
  EXPECT_EQ(t.Cell(1, 1), "own");
  t.SetCell(0, 0, "replaced");
  EXPECT_EQ(t.Cell(0, 0), "replaced");
  t.SetColCount(2);
  t.SetColCount(3);
  EXPECT_EQ(t.Cell(2, 1), "");

  // The text budget counts every cell that shows a kept text.
  CellTable budget(kMaxCells, kMaxRows);
  budget.SetSize(1, 3000);
  for (int r = 0; r < 3000; ++r) budget.SetPendingCell(0, r, 0);
  EXPECT_THROW(budget.ResolvePendingCells({budget.KeepText(std::string(30000, 'x'))}), FileReadError);
}

// A replaced text keeps its room: a file that sets one cell over and over
// is held to the text budget too, while the texts in place read whole.
TEST(CellTableTest, ReplacedTextsCountAgainstTheBudget) {
  CellTable t;
  t.SetSize(2, 1);
  const std::string a(30000, 'a'), b(30000, 'b');
  t.SetCell(1, 0, "kept");
  int replaced = 0;
  try {
    for (; replaced < 3000; ++replaced) t.SetCell(0, 0, replaced % 2 ? a : b);
  } catch (const FileReadError &) {
  }
  EXPECT_GT(replaced, 1000) << "replacing is allowed up to the budget";
  EXPECT_LT(replaced, 3000) << "but not without end";
  EXPECT_EQ(t.Cell(0, 0), (replaced - 1) % 2 ? a : b);
  EXPECT_EQ(t.Cell(1, 0), "kept");
}

}  // namespace
