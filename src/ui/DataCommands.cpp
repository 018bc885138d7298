// The undo steps of a document's data.

#include "ui/DataCommands.h"

#include <utility>

namespace sa {

// Builds the undo steps that change a document's data through IDataEditTarget. The constructors
// only record the state and the caption, and the change itself is made in redo, which QUndoStack
// also calls when a step is pushed. Row steps keep copies of their values, while table and model
// steps hold one state that is swapped with the document's. Captions count rows from 1, so index 4
// reads "Edit Row 5".
TEditRowCommand::TEditRowCommand(IDataEditTarget& target, int index, TDataRec before,
                                 TDataRec after, std::optional<TAddedSet> addedSet)
    : QUndoCommand(QStringLiteral("Edit Row %1").arg(index + 1)),
      target_(target),
      index_(index),
      before_(std::move(before)),
      after_(std::move(after)),
      addedSet_(std::move(addedSet)) {}

// The set is there before the row that names it, and goes after the row left it.
void TEditRowCommand::undo() {
  target_.ApplyRow(index_, before_);
  if (addedSet_) target_.ApplySetNames(addedSet_->Before);
}

void TEditRowCommand::redo() {
  if (addedSet_) target_.ApplySetNames(addedSet_->After);
  target_.ApplyRow(index_, after_);
}

// The size is taken from rows_, declared before after_ and so already filled, because the
// parameter rows has been moved from.
TMarkRowsCommand::TMarkRowsCommand(IDataEditTarget& target, const TData& table,
                                   std::vector<int> rows, TRowMark mark, const QString& text)
    : QUndoCommand(text), target_(target), rows_(std::move(rows)), after_(rows_.size(), mark) {
  // The old marks are read here, so the command must be built before the table's marks change.
  before_.reserve(rows_.size());
  for (int row : rows_) before_.push_back(table.GetRow(row).Mark);
}

// The index serves only the caption; redo always appends at the end.
TAppendRowCommand::TAppendRowCommand(IDataEditTarget& target, int index, TDataRec row,
                                     std::optional<TAddedSet> addedSet)
    : QUndoCommand(QStringLiteral("Add Row %1").arg(index + 1)),
      target_(target),
      row_(std::move(row)),
      addedSet_(std::move(addedSet)) {}

void TAppendRowCommand::undo() {
  // This removes the right row only while the appended one is last, which undoing in reverse order
  // ensures.
  target_.RemoveLastRow();
  if (addedSet_) target_.ApplySetNames(addedSet_->Before);
}

void TAppendRowCommand::redo() {
  if (addedSet_) target_.ApplySetNames(addedSet_->After);
  target_.AppendRow(row_);
}

TReplaceTableCommand::TReplaceTableCommand(IDataEditTarget& target, std::unique_ptr<TData> table,
                                           const QString& text, bool turnToObjective)
    : QUndoCommand(text),
      target_(target),
      table_(std::move(table)),
      turnToObjective_(turnToObjective) {}

TChangeModelCommand::TChangeModelCommand(IDataEditTarget& target, models::TModelState state,
                                         const QString& text)
    : QUndoCommand(text), target_(target), state_(std::move(state)) {}

}  // namespace sa
