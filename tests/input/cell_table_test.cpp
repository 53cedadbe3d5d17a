#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
  // Four non-empty cells at most, whatever their places.
  CellTable t(4, 3);
  t.SetSize(5, 3);
  t.SetCell(0, 0, "a");
  t.SetCell(1, 0, "b");
  t.SetCell(0, 1, "c");
  t.SetCell(0, 1, "c2");   // replacing costs nothing
  t.SetCell(4, 2, "");     // an empty text stores nothing
  t.SetCell(4, 2, "d");    // four empty places before it cost nothing either
  EXPECT_THROW(t.SetCell(1, 1, "e"), FileReadError) << "a fifth non-empty cell";
  t.SetColCount(1);          // frees b and d
  t.SetColCount(5);
  t.SetCell(1, 0, "e");
  t.SetCell(3, 1, "f");      // back to 4
  EXPECT_NO_THROW(t.SetCell(0, 1, "g")) << "replacing";
  EXPECT_THROW(t.SetCell(1, 2, "h"), FileReadError);
  t.SetCell(3, 1, "");       // emptying frees one
  t.SetCell(1, 2, "h");

  EXPECT_THROW(t.SetRowCount(4), FileReadError);

  // What a mark replaces is held until the marks are resolved, and counts.
  CellTable marks(3, 1);
  marks.SetSize(3, 1);
  marks.SetPendingCell(0, 0, 0);
  marks.SetCell(0, 0, "a");       // a value in place of a mark counts once
  marks.SetPendingCell(0, 0, 0);  // a mark and what it replaced: two
  marks.SetPendingCell(1, 0, 0);  // three
  EXPECT_THROW(marks.SetPendingCell(0, 0, 0), FileReadError);
  EXPECT_THROW(marks.SetCell(2, 0, "b"), FileReadError);
  marks.ResolvePendingCells({marks.KeepText("k")});
  marks.SetCell(2, 0, "b");       // what the mark replaced is no longer held
  EXPECT_EQ(marks.Cell(0, 0), "k");
}

// Rows that reach far right past empty cells, and every row once the places
// would pass the limit, keep their non-empty cells only: they read, change,
// shrink and are walked as any row.
TEST(CellTableTest, RowsOfFewCellsReadAsAnyRow) {
  CellTable t(6, 10);
  t.SetSize(1000, 4);
  t.SetCell(0, 0, "h0");
  t.SetCell(1, 0, "h1");
  t.SetCell(999, 1, "far");   // 999 empty places before it
  t.SetCell(500, 1, "mid");   // set out of order
  t.SetCell(2, 2, "near");    // places 3 and 4 of the 6 the table may hold
  t.SetCell(3, 2, "next");
  const auto row = [&t](int r) {
    std::vector<std::pair<int, std::string>> cells;
    t.ForEachCell(r, [&](int c, std::string_view text) { cells.emplace_back(c, std::string(text)); });
    return cells;
  };
  using Cells = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(row(0), (Cells{{0, "h0"}, {1, "h1"}}));
  EXPECT_EQ(row(1), (Cells{{500, "mid"}, {999, "far"}}));
  EXPECT_EQ(row(2), (Cells{{2, "near"}, {3, "next"}}));
  EXPECT_EQ(t.Cell(998, 1), "");
  EXPECT_EQ(t.Cell(999, 1), "far");
  EXPECT_EQ(t.SlotAddress(999, 1), nullptr) << "nothing to prefetch";

  t.SetCell(999, 1, "far2");  // replaced in place
  t.SetCell(500, 1, "");      // gone, and no longer counted
  t.SetCell(7, 2, "x");       // 4 more places would pass 6: the row turns compact
  EXPECT_THROW(t.SetCell(8, 2, "y"), FileReadError) << "six non-empty cells already";
  t.SetColCount(600);         // drops far2
  t.SetColCount(1000);
  EXPECT_EQ(t.Cell(999, 1), "") << "cut off, then widened again";
  t.SetCell(8, 2, "y");
  EXPECT_EQ(row(1), Cells{});
  EXPECT_EQ(row(2), (Cells{{2, "near"}, {3, "next"}, {7, "x"}, {8, "y"}}));
  t.SetRowCount(2);           // drops row 2's four cells
  t.SetRowCount(4);
  EXPECT_EQ(t.Cell(2, 2), "");
  for (int c = 10; c < 14; ++c) t.SetCell(c, 3, "z");
  EXPECT_EQ(t.Cell(13, 3), "z");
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

// Marks in rows that hold their non-empty cells only, or turn so while the
// marks wait for their texts, resolve as in any row.
TEST(CellTableTest, PendingCellsInRowsOfPairs) {
  using Cells = std::vector<std::pair<int, std::string>>;
  struct Case {
    const char *what;
    void (*fill)(CellTable &);
    Cells row1;  // after resolving, and shrinking if a mark came out empty
    int cols;
  };
  // Texts: key 0 "k0", key 1 empty, key 2 "k2". Row 0 holds "h" at 0; row
  // 1 turns into pairs with its first cell far right.
  const std::vector<Case> cases = {
      {"mark in a row of pairs",
       [](CellTable &t) { t.SetCell(999, 1, "far"); t.SetPendingCell(5, 1, 0); },
       {{5, "k0"}, {999, "far"}}, 1000},
      {"row turns into pairs after its mark",
       [](CellTable &t) { t.SetPendingCell(0, 1, 0); t.SetCell(999, 1, "far"); },
       {{0, "k0"}, {999, "far"}}, 1000},
      {"empty mark shows the text it replaced, its row turned into pairs",
       [](CellTable &t) { t.SetCell(0, 1, "a"); t.SetPendingCell(0, 1, 1); t.SetCell(999, 1, "far"); },
       {{0, "a"}, {999, "far"}}, 1000},
      {"empty mark over a mark shows the earlier mark's text",
       [](CellTable &t) { t.SetCell(999, 1, "far"); t.SetPendingCell(3, 1, 2); t.SetPendingCell(3, 1, 1); },
       {{3, "k2"}, {999, "far"}}, 1000},
      {"a later value replaces the mark",
       [](CellTable &t) { t.SetCell(999, 1, "far"); t.SetPendingCell(3, 1, 0); t.SetCell(3, 1, "own"); },
       {{3, "own"}, {999, "far"}}, 1000},
      {"empty mark far right leaves neither a pair nor a column",
       [](CellTable &t) { t.SetCell(2, 1, "a"); t.SetPendingCell(999, 1, 1); },
       {{2, "a"}}, 3},
      {"a cut forgets what the mark replaced",
       [](CellTable &t) {
         t.SetCell(5, 1, "a"); t.SetPendingCell(5, 1, 1);
         t.SetColCount(3); t.SetColCount(1000); t.SetCell(6, 1, "b");
       },
       {{6, "b"}}, 1000},
  };
  for (const Case &c : cases) {
    CellTable t(20, 10);
    t.SetSize(1000, 2);
    t.SetCell(0, 0, "h");
    c.fill(t);
    if (t.ResolvePendingCells({t.KeepText("k0"), 0, t.KeepText("k2")})) t.ShrinkToTexts();
    Cells row1;
    t.ForEachCell(1, [&](int col, std::string_view text) { row1.emplace_back(col, std::string(text)); });
    EXPECT_EQ(row1, c.row1) << c.what;
    EXPECT_EQ(t.ColCount(), c.cols) << c.what;
    for (const auto &[col, text] : c.row1) EXPECT_EQ(t.Cell(col, 1), text) << c.what;
  }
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

TEST(CellTableTest, TextsWrittenInTheirRoomReadBackAcrossBlocks) {
  // Some 2.5 MiB of texts, most written where the table asked for them,
  // some handed over as copies, one refused in between.
  CellTable t;
  const int rows = 40000;
  t.SetSize(2, rows);
  const auto textOf = [](int row) { return std::to_string(row) + std::string(20 + row % 41, 'a' + row % 26); };
  for (int r = 0; r < rows; ++r) {
    const std::string text = textOf(r);
    if (r % 3 == 0) {
      t.SetCell(0, r, text);
    } else {
      char *room = t.TextRoom(64);
      text.copy(room, text.size());
      t.SetCell(0, r, std::string_view(room, text.size()));
    }
    if (r == 1000) {
      char *room = t.TextRoom(64);
      EXPECT_THROW(t.SetCell(5, r, std::string_view(room, 3)), std::out_of_range);
    }
  }
  for (int r = 0; r < rows; ++r) ASSERT_EQ(t.Cell(0, r), textOf(r)) << r;
}
