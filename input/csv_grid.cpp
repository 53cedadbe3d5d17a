#include "csv_grid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "csv_tokenizer.h"
#include "engine/host.h"
#include "input_host.h"
#include "read_error.h"
#include "read_pump.h"
#include "text_encoding.h"

namespace {

// The lines the table loader reads before it guesses the file's row count.
constexpr int kRowsToMeasure = 4096;

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A CSV file opened for reading piece by piece. Checks first that it is no
// directory (which some systems let fopen open).
FilePtr OpenCsvFile(const std::string &fileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(fileName, ec)) throw FileReadError("Cannot read " + fileName + ": a directory");
  FilePtr f(std::fopen(fileName.c_str(), "rb"));
  if (!f) throw FileReadError("Cannot open " + fileName + ": " + std::strerror(errno));
  return f;
}

CsvTokenizer::Source ReadingFrom(std::FILE *f, const std::string &fileName) {
  return [f, fileName](char *buffer, size_t size) {
    PumpWhileReading();
    const size_t got = std::fread(buffer, 1, size, f);
    if (got < size && std::ferror(f)) throw FileReadError("Cannot read " + fileName);
    return got;
  };
}

// The cell as stored. After a UTF-8 byte-order mark the file is UTF-8
// whatever follows, so broken bytes are replaced at once; otherwise the
// bytes wait until the whole file shows whether it is UTF-8.
void SetCellText(CellTable &grid, int col, int row, const CsvTokenizer &tok) {
  if (tok.HadByteOrderMark() && !tok.CellUtf8())
    grid.SetCell(col, row, RepairUtf8(tok.Text()));
  else
    grid.SetCell(col, row, tok.Text());
}

// A file that is not valid UTF-8 and has no byte-order mark was written in
// Windows-1252 (Western European spreadsheet programs still do).
void DecodeCells(CellTable &grid, const CsvTokenizer &tok) {
  if (tok.Utf8() || tok.HadByteOrderMark()) return;
  // Only the cells a row holds: a file of millions of short lines under one
  // wide one would otherwise ask billions of empty cells.
  std::vector<std::pair<int, std::string>> decoded;
  for (int r = 0; r < grid.RowCount(); ++r) {
    decoded.clear();
    grid.ForEachCell(r, [&](int c, std::string_view cell) {
      // Plain ASCII reads the same either way: most cells of a numeric table.
      if (!std::all_of(cell.begin(), cell.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        decoded.emplace_back(c, Windows1252ToUtf8(cell));
    });
    for (const auto &[c, text] : decoded) grid.SetCell(c, r, text);
  }
}

}  // namespace

void LoadCsvTable(CellTable &grid, const std::string &fileName, char delimiter) {
  grid.Clear();
  const FilePtr f = OpenCsvFile(fileName);
  std::error_code ec;
  const std::uintmax_t fileBytes = std::filesystem::file_size(fileName, ec);
  CsvTokenizer tok(ReadingFrom(f.get(), fileName), delimiter);
  int rows = 0, cols = 0;
  int lastLine = -1;
  while (tok.Next()) {
    // The fallback loader takes such a field leniently; this one refuses it.
    if (tok.Unterminated()) throw FileReadError("A quoted field of " + fileName + " is never closed");
    if (tok.LineEmpty()) {
      tok.SkipEmptyLines();
      continue;
    }
    if (tok.Row() != lastLine) {  // first cell of a new line
      lastLine = tok.Row();
      grid.SetRowCount(++rows);
      // Once the first lines show how long a line is, room for the rest of
      // the file's (a tenth more), instead of moving a large table as it grows.
      if (rows == kRowsToMeasure && !ec && tok.Consumed() > 0)
        grid.ReserveRows(static_cast<long long>(static_cast<double>(rows) * 1.1 * static_cast<double>(fileBytes) /
                                                static_cast<double>(tok.Consumed())));
    }
    const int col = tok.Col();
    if (col >= kLoadColumnCap) {
      tok.SkipCells();
      continue;
    }
    if (col >= cols) grid.SetColCount(cols = col + 1);
    SetCellText(grid, col, rows - 1, tok);
  }
  DecodeCells(grid, tok);
}

void LoadGridFromCsv(CellTable &grid, const std::string &fileName, char delimiter) {
  grid.Clear();
  grid.SetSize(6, 1);
  std::error_code ec;
  if (std::filesystem::status(fileName, ec).type() == std::filesystem::file_type::not_found) return;
  const FilePtr f = OpenCsvFile(fileName);
  CsvTokenizer tok(ReadingFrom(f.get(), fileName), delimiter);
  while (tok.Next()) {
    const int row = tok.Row(), col = tok.Col();
    if (grid.RowCount() < row + 1) grid.SetRowCount(row + 1);
    if (col >= kLoadColumnCap) {
      tok.SkipCells();
      continue;
    }
    if (grid.ColCount() < col + 1) grid.SetColCount(col + 1);
    SetCellText(grid, col, row, tok);
  }
  const int widest = std::min(tok.MaxColCount(), kLoadColumnCap);
  if (grid.ColCount() > widest) grid.SetColCount(widest);
  DecodeCells(grid, tok);
}

namespace {

void AppendQuoted(std::string &line, std::string_view cell) {
  line.push_back('"');
  for (char c : cell) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

bool WriteGrid(std::FILE *f, const CellTable &grid, char delimiter) {
  const int cols = grid.ColCount();
  const char specials[] = {delimiter, '"', '\r', '\n', '\0'};
  std::string line;
  for (int r = 0; r < grid.RowCount(); ++r) {
    line.clear();
    for (int c = 0; c < cols; ++c) {
      if (c > 0) line.push_back(delimiter);
      const std::string_view cell = grid.Cell(c, r);
      // The names are always quoted; a value only when it would not read back
      // as one field otherwise.
      if (r == 0 || cell.find_first_of(std::string_view(specials, 4)) != std::string_view::npos)
        AppendQuoted(line, cell);
      else
        line += cell;
    }
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return false;
  }
  return std::fflush(f) == 0;
}

}  // namespace

void SaveGridToCsv(const CellTable &Grid, char Delimiter, const std::string &FileName) {
  Host().SetHourglassCursor();
  bool ok = false;
  std::FILE *f = nullptr;
  try {
    f = std::fopen(FileName.c_str(), "wb");
    if (f) {
      ok = WriteGrid(f, Grid, Delimiter);
      const int closed = std::fclose(f);
      f = nullptr;
      ok = ok && closed == 0;
    }
  } catch (...) {
    ok = false;
  }
  if (f) std::fclose(f);
  InHost().RestoreCursor();
  if (!ok) Host().ErrorBox("Error writing data to CSV file.");
}

char SaveDelimiter(int filterIndex, char startDecimalSeparator) {
  if (filterIndex <= 0) return 0;
  if (filterIndex == 1) return ';';
  if (filterIndex == 2) return ',';
  return startDecimalSeparator == '.' ? ',' : ';';
}
