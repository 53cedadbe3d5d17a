#pragma once

class CellTable;
class QTableView;

// Sets each column of the import preview as wide as its widest value over
// every data row of `table` (rows 1 on; in the regular or the italic face,
// as a chosen column draws it), never narrower than the header's default
// section and never wider than `cap`. A name wider than its column is left to
// the header, which shortens it.
void SizePreviewColumns(QTableView &view, const CellTable &table, int cap);
