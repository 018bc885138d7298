// The steps of a document's undo history: an edited row, a row added below the last, rows
// excluded from the fit or taken back into it, and a table replaced by a paste or an import
// (or made by the first row typed). They change the document's data (TData), never the
// cells that show it.
#pragma once

#include <QUndoCommand>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "data/Results.h"
#include "models/ModelUse.h"

namespace sa {

// What the commands act on: the document's table and what shows it.
class IDataEditTarget {
 public:
  virtual ~IDataEditTarget() = default;
  // Puts row into the table at index (from 0) and shows it.
  virtual void ApplyRow(int index, const TDataRec& row) = 0;
  // Gives rows[i] (table indexes) the mark marks[i] and shows them.
  virtual void ApplyMarks(const std::vector<int>& rows, const std::vector<TRowMark>& marks) = 0;
  // Gives the table these set names (a step that added a set, done or undone).
  virtual void ApplySetNames(const std::vector<std::string>& names) = 0;
  // Adds row after the table's last one, or takes the last one away again, and shows it.
  virtual void AppendRow(const TDataRec& row) = 0;
  virtual void RemoveLastRow() = 0;
  // Exchanges the document's table (either may be none), the row results of its last run
  // (they belong to that table) and the model memo's modified flag with the ones given, and
  // shows the document's new state; a new table brought in the first time by a paste or an
  // import (turnToObjective) also makes "Objective Function" the active page.
  virtual void ExchangeTable(std::unique_ptr<TData>& table, TRowResults& results,
                             bool& modelTextModified, bool firstTime, bool turnToObjective) = 0;
  // Exchanges the document's model (the memo's text and its modified flag, the start values
  // and the limits) with the ones given, and shows it.
  virtual void ExchangeModel(models::TModelState& state, bool& modelTextModified) = 0;
};

// A set a row is moved into that its table did not have: the names before and after it was
// added, which the row's step gives the table with the row.
struct TAddedSet {
  std::vector<std::string> Before;
  std::vector<std::string> After;
};

class TEditRowCommand : public QUndoCommand {
 public:
  TEditRowCommand(IDataEditTarget& target, int index, TDataRec before, TDataRec after,
                  std::optional<TAddedSet> addedSet = std::nullopt);
  void undo() override;
  void redo() override;

 private:
  IDataEditTarget& target_;
  int index_;
  TDataRec before_;
  TDataRec after_;
  std::optional<TAddedSet> addedSet_;
};

// Rows given a mark (excluded, included again, or marked by an outlier test); undo gives each
// its mark before.
class TMarkRowsCommand : public QUndoCommand {
 public:
  TMarkRowsCommand(IDataEditTarget& target, const TData& table, std::vector<int> rows,
                   TRowMark mark, const QString& text);
  // Rows each given a mark of its own (after[i] to rows[i], before[i] on undo).
  TMarkRowsCommand(IDataEditTarget& target, std::vector<int> rows, std::vector<TRowMark> before,
                   std::vector<TRowMark> after, const QString& text)
      : QUndoCommand(text),
        target_(target),
        rows_(std::move(rows)),
        before_(std::move(before)),
        after_(std::move(after)) {}
  void undo() override { target_.ApplyMarks(rows_, before_); }
  void redo() override { target_.ApplyMarks(rows_, after_); }

 private:
  IDataEditTarget& target_;
  std::vector<int> rows_;
  std::vector<TRowMark> before_;
  std::vector<TRowMark> after_;
};

// A row typed below the table's last one.
class TAppendRowCommand : public QUndoCommand {
 public:
  TAppendRowCommand(IDataEditTarget& target, int index, TDataRec row,
                    std::optional<TAddedSet> addedSet = std::nullopt);
  void undo() override;
  void redo() override;

 private:
  IDataEditTarget& target_;
  TDataRec row_;
  std::optional<TAddedSet> addedSet_;
};

// Holds the table that is not the document's: the new one before redo, the old one after.
// A paste or an import turns to "Objective Function"; the first row typed into a document
// without a table keeps the "Data" page where it is typed.
class TReplaceTableCommand : public QUndoCommand {
 public:
  TReplaceTableCommand(IDataEditTarget& target, std::unique_ptr<TData> table, const QString& text,
                       bool turnToObjective = true);
  void undo() override { Exchange(); }
  void redo() override { Exchange(); }

 private:
  void Exchange() {
    target_.ExchangeTable(table_, results_, modelTextModified_, firstTime_, turnToObjective_);
    firstTime_ = false;
  }

  IDataEditTarget& target_;
  std::unique_ptr<TData> table_;
  TRowResults results_ = std::make_shared<std::vector<TRowResult>>();  // none for a new table
  bool modelTextModified_ = true;  // a new table leaves the model to be looked at again
  bool firstTime_ = true;
  bool turnToObjective_;
};

// A model chosen from the library, or its start values computed again: the formula, start
// values and limits of the document as one step. Holds the state that is not the document's.
class TChangeModelCommand : public QUndoCommand {
 public:
  TChangeModelCommand(IDataEditTarget& target, models::TModelState state, const QString& text);
  void undo() override { target_.ExchangeModel(state_, modelTextModified_); }
  void redo() override { target_.ExchangeModel(state_, modelTextModified_); }

 private:
  IDataEditTarget& target_;
  models::TModelState state_;
  bool modelTextModified_ = false;  // the step itself is the change: none outside it
};

}  // namespace sa
