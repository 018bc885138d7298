// The document window's undo history: grid edits, pastes and imports as steps that change
// its table, Edit > Undo and Edit > Redo, and what each step shows when it is applied.

#include <QAction>
#include <QTabWidget>
#include <QUndoStack>
#include <optional>

#include "ui/FmData.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

namespace sa {

void TFormData::StoreRow(int index, const TDataRec& row) {
  UndoStack->push(new TEditRowCommand(*this, index, dataTable_->GetRow(index), row));
}

void TFormData::StoreRowInNewSet(int index, const TDataRec& row, const std::string& newSet) {
  TAddedSet added{dataTable_->SetNames, dataTable_->SetNames};
  added.After.push_back(newSet);
  if (index == dataTable_->RowCount) {
    UndoStack->push(new TAppendRowCommand(*this, index, row, std::move(added)));
  } else {
    UndoStack->push(
        new TEditRowCommand(*this, index, dataTable_->GetRow(index), row, std::move(added)));
  }
}

void TFormData::ApplySetNames(const std::vector<std::string>& names) {
  dataTable_->SetNames = names;
}

void TFormData::StoreNewRow(const TDataRec& row) {
  if (dataTable_) {
    UndoStack->push(new TAppendRowCommand(*this, dataTable_->RowCount, row));
    return;
  }
  auto table = std::make_unique<TData>(row.n, std::vector<TDataRec>{row});
  table->EnsureVarNames();
  UndoStack->push(new TReplaceTableCommand(*this, std::move(table), QStringLiteral("Edit Row 1"),
                                           /*turnToObjective=*/false));
}

void TFormData::ImportTable(std::unique_ptr<TData> table) {
  if (!table || Objective->Running()) return;
  DataGrid->CommitPendingEdit();
  UndoStack->push(new TReplaceTableCommand(*this, std::move(table), QStringLiteral("Import Data")));
}

void TFormData::ApplyRow(int index, const TDataRec& row) {
  const TDataRec& old = dataTable_->GetRow(index);
  // The last run's values of a row belong to its X and Y; the grid and the export drop them
  // together when either changes.
  const bool stale = old.X != row.X || old.Y != row.Y || old.Set != row.Set;
  const auto i = static_cast<std::size_t>(index);
  std::optional<TRowResult> restored;
  if (stale) {
    // Set aside with the values it belongs to: a step that brings those values back (an
    // undo, a redo) brings the run's result of the row back with them.
    if (i < results_->size() && (*results_)[i].Evaluated)
      setAside_.push_back({index, old.X, old.Y, old.Set, (*results_)[i]});
    for (auto it = setAside_.rbegin(); it != setAside_.rend() && !restored; ++it)
      if (it->Index == index && it->X == row.X && it->Y == row.Y && it->Set == row.Set)
        restored = it->Result;
  }
  dataTable_->SetRow(index, row);
  DataGrid->RefreshRow(index);
  if (!stale || i >= results_->size()) return;
  if (restored) {
    (*results_)[i] = *restored;
    DataGrid->ShowResultsOfRow(index);
  } else {
    (*results_)[i] = TRowResult{};
    DataGrid->ClearResults(index);
  }
}

void TFormData::AppendRow(const TDataRec& row) {
  dataTable_->AppendRow(row);
  DataGrid->ShowRowCount();
}

void TFormData::RemoveLastRow() {
  dataTable_->RemoveLastRow();
  // The row's result goes with it; a row typed there later has none.
  if (results_->size() > static_cast<std::size_t>(dataTable_->RowCount))
    results_->resize(static_cast<std::size_t>(dataTable_->RowCount));
  DataGrid->ShowRowCount();
}

void TFormData::ExchangeTable(std::unique_ptr<TData>& table, TRowResults& results,
                              bool& modelTextModified, bool firstTime, bool turnToObjective) {
  // A finished run still refers to the table it read; it goes before that table does.
  Objective->StopRun();
  std::swap(dataTable_, table);
  // The results go with the table they were computed on: undoing back to a fitted table
  // shows its row results again.
  std::swap(results_, results);
  setAside_.clear();
  const bool memoFlag = Objective->ModelTextModified();
  Objective->SetModelTextModified(modelTextModified);
  modelTextModified = memoFlag;
  if (dataTable_) {
    DataGrid->FillDataGrid();
    DataGrid->ShowResults(results_);
    if (firstTime && turnToObjective) {
      ShowDataPages();
    } else if (firstTime) {
      for (int page : {ObjectivePage, GraphPage, ResultsPage}) PageControl->setTabEnabled(page, true);
    } else {
      PageControl->setTabEnabled(ObjectivePage, true);
      PageControl->setTabEnabled(GraphPage, true);
    }
  } else {
    DataGrid->ShowNoTable();
    HideDataPages();
  }
  UpdateMenuStates();
}

bool TFormData::ChangeModel(const models::TModelState& state, const QString& text) {
  if (!dataTable_ || Objective->Running()) return true;
  UndoStack->push(new TChangeModelCommand(*this, state, text));
  return true;
}

void TFormData::ExchangeModel(models::TModelState& state, bool& modelTextModified) {
  Objective->ExchangeModel(state, modelTextModified);
  UpdateMenuStates();
}

void TFormData::MnuUndoClick() {
  RunCommand([this] {
    if (Objective->Running()) return;
    DataGrid->CommitPendingEdit();
    UndoStack->undo();
  });
}

void TFormData::MnuRedoClick() {
  RunCommand([this] {
    if (Objective->Running()) return;
    DataGrid->CommitPendingEdit();
    UndoStack->redo();
  });
}

void TFormData::UpdateUndoActions() {
  if (MnuUndo == nullptr) return;
  const bool running = Objective != nullptr && Objective->Running();
  const auto caption = [](const char* verb, const QString& step) {
    return step.isEmpty() ? QString::fromLatin1(verb) : QString::fromLatin1(verb) + ' ' + step;
  };
  MnuUndo->setText(caption("&Undo", UndoStack->undoText()));
  MnuRedo->setText(caption("&Redo", UndoStack->redoText()));
  MnuUndo->setEnabled(UndoStack->canUndo() && !running);
  MnuRedo->setEnabled(UndoStack->canRedo() && !running);
}

}  // namespace sa
