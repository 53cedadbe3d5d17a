// The statistics grid and the results list: filling, sorting, and the reload
// of the model in the selected row.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QAction>
#include <algorithm>

#include "engine/model_state.h"
#include "engine/searches.h"
#include "grid_column_widths.h"
#include "main_window.h"
#include "results_list_model.h"
#include "sort_choice.h"
#include "statistics_grid_model.h"

namespace {
constexpr int kMaxLabelColumnWidth = 250;
}  // namespace

void TForm1::ShowStatistics() {
  const ModelState &m = Model;
  statistics_->Refresh();
  StringGrid1->setRowHidden(0, true);  // shown in the header
  StringGrid1->resizeColumnsToContents();
  if (StringGrid1->columnWidth(0) > kMaxLabelColumnWidth) StringGrid1->setColumnWidth(0, kMaxLabelColumnWidth);
  const bool canAdd = CanAddTerm(m.TermCount, m.FitCount);
  AddBtn->setEnabled(canAdd);
  AddI->setEnabled(canAdd);
  Remove2Btn->setEnabled(m.TermCount > 2);
  Reduce->setEnabled(m.TermCount > 2);
}

void TForm1::FillHistoryGrid() {
  results_->Fill();
  // A list with rows always has a selected row, the first until another is
  // chosen: after an open that is the current model's, so entering the list
  // by Tab changes nothing.
  const int rows = results_->rowCount();
  SelectResultsRow(rows == 0 ? -1 : std::clamp(selectedRow_, 0, rows - 1));
  SizeColumnsToWidestTexts(*StringGrid2);
  // Back to id order; from another order this refills and reselects.
  RadioGroup1->SetItemIndex(0);
}

void TForm1::RadioGroup1Click() {
  switch (RadioGroup1->ItemIndex()) {
    case 0:
      FillHistoryGrid();
      break;
    case 1:
      results_->SortByNumber(1, true);
      break;
    case 2:
      results_->SortByNumber(2, false);
      break;
    default:
      return;
  }
  SelectResultsRow(selectedRow_);  // the view lost its selection in the refill
  int row = results_->RowOfId(Model.CurrentModelId);
  if (row < 0) row = results_->rowCount() - 1;
  if (row != selectedRow_ && row >= 0) {
    SelectResultsRow(row);
    StringGrid2Click();
  }
}

// Moves the list's selection, and the list to show it, without running the
// reload.
void TForm1::SelectResultsRow(int row) {
  selectedRow_ = row;
  const QSignalBlocker blocker(StringGrid2->selectionModel());
  if (row < 0 || row >= results_->rowCount()) {
    StringGrid2->selectionModel()->clear();
    return;
  }
  const QModelIndex index = results_->index(row, 0);
  StringGrid2->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // In view, with the scroll range of the rows as they are now.
  StringGrid2->doItemsLayout();
  StringGrid2->scrollTo(index);
  StringGrid2->viewport()->update();
}

void TForm1::OnResultsRowChanged(int row) {
  if (row < 0 || row == selectedRow_) return;
  const bool ran = RunCommand([this, row] {
    selectedRow_ = row;
    StringGrid2Click();
  });
  if (!ran) SelectResultsRow(selectedRow_);  // another command runs: keep the shown model selected
}

void TForm1::StringGrid2Click() {
  const int id = results_->IdAt(selectedRow_);
  if (id < 1) return;
  Model.CurrentModelId = id;
  Memo2->setPlainText(QString::number(id) + ": " + results_->EquationAt(selectedRow_));
  ReloadStoredModel(id);
}

void TForm1::ReloadModel(int id) {
  const int row = results_->RowOfId(id);
  if (row < 0) {
    ReloadStoredModel(id);  // older than the listed models
    return;
  }
  SelectResultsRow(row);
  StringGrid2Click();
}
