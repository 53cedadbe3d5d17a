#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/model_state.h"
#include "engine/number_format.h"
#include "input/cell_table.h"
#include "input/column_values.h"

namespace {

// Each column, walked as the check walks it, gives what its cells convert
// to, up to and including its first cell that does not convert: in bands
// (the last one short) and in a narrow table, walked cell by cell.
TEST(ColumnValuesTest, EachColumnReadsAsItsCellsConvertUpToTheFirstThatDoesNot) {
  ResetModelState();
  struct Shape {
    int cols, rows;
  } shapes[] = {{300, 40}, {3, 2000}};
  for (const Shape &shape : shapes) {
    CellTable grid;
    grid.SetSize(shape.cols, shape.rows);
    // Column c fails first at row c * 7 % 45 (none past the table's end),
    // by an empty cell, a text or a number in the other separator.
    const auto failsAt = [](int c) { return c * 7 % 45; };
    const char *const bad[] = {"", "x", "1,5"};
    for (int r = 1; r < shape.rows; ++r)
      for (int c = 0; c < shape.cols; ++c) {
        const std::string text = r == failsAt(c) ? bad[c % 3] : std::to_string(r * 0.37 - c) + (r % 5 ? "" : "e-3");
        if (r % 7 != 3 || r >= failsAt(c)) grid.SetCell(c, r, text);
        else grid.SetCell(c, r, " 1.5e" + std::to_string(c % 40) + " ");
      }
    ColumnValues values(grid);
    for (int c = 0; c < shape.cols; ++c) {
      values.Prepare(c);
      for (int r = 1; r < shape.rows; ++r) {
        Extended expected;
        const bool converts = TryTextToFloat(grid.Cell(c, r), expected);
        double value = -1;
        ASSERT_EQ(values.Value(c, r, value), converts) << shape.rows << " rows, cell " << c << ", " << r;
        if (!converts) break;
        const double want = static_cast<double>(expected);
        ASSERT_EQ(std::memcmp(&value, &want, sizeof value), 0) << shape.rows << " rows, cell " << c << ", " << r;
      }
    }
  }
}

}  // namespace
