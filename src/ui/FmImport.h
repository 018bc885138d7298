// The "Import Data" dialog: the format of a table file (detected, changeable), the role of
// each column, and a live preview of the first rows with the cells that cannot be read.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"
#include "data/TableImport.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace sa {

class TFormImport : public QDialog {
  Q_OBJECT
 public:
  // What a column becomes; the order of each column's list in the preview.
  enum class TRole { Variable, Observed, Weight, Unused };
  static constexpr int PreviewRows = 20;  // data records shown

  // text: the file's content, decoded. The format is detected and the default roles set.
  // progress, when given, hears of the first split of the text; a cancel raises
  // TWorkCancelled out of the constructor.
  TFormImport(std::string text, const QString& fileName, QWidget* parent = nullptr,
              TWorkProgress* progress = nullptr);
  ~TFormImport() override;

  // The table built by Import; none before or after a cancel.
  std::unique_ptr<TData> TakeTable() { return std::move(table_); }

  // The format the controls show, the table split by it, and the plan of the roles (none
  // while the format or the roles give an error, which Error then holds).
  TTableFormat Format() const;
  const TTextTable& Split() const { return split_; }
  const TImportPlan* Plan() const { return plan_ ? &*plan_ : nullptr; }
  const std::string& Error() const { return error_; }
  // Sets the role of a column (0-based) as its list does: another column that held the
  // observed value or the weight becomes a variable.
  void SetColumnRole(int column, TRole role);
  TRole ColumnRole(int column) const;

  // Import: refused while the preview shows an error; with empty or non-numeric cells asks
  // whether to leave their rows out; then builds the table and closes the dialog.
  void BuImportClick();

  QLabel* LaFile = nullptr;
  QComboBox* CbSeparator = nullptr;  // the order of Separators
  QComboBox* CbDecimal = nullptr;    // "." then ","
  QCheckBox* CkHeader = nullptr;
  QSpinBox* EdSkip = nullptr;
  QTableWidget* GrPreview = nullptr;  // row 0: the role lists; then the first records
  QLabel* LaNotes = nullptr;          // rows, renamed names, problems or the error
  QDialogButtonBox* Buttons = nullptr;
  QPushButton* BuImport = nullptr;

 private:
  // Splits and plans again after a change of the format (the roles return to the default
  // when the count of columns changed) or of a role, and shows the preview. A cancel raised
  // by progress leaves the split, the roles, the plan and the preview as they were.
  // newColumns: the split is one of another separator or other skipped lines, whose columns
  // are other columns even when there are as many, so each takes its default role again;
  // otherwise the roles stay while the count of columns does.
  void Reformat(TWorkProgress* progress = nullptr, bool newColumns = false);
  // Reformat after a user's change of a control, under the progress dialog; its Cancel sets
  // the controls back to the format of the preview.
  void ReformatByControls(bool newColumns);
  // Sets the controls to a format without starting a split.
  void ShowFormat(const TTableFormat& format);
  void Replan();
  void ShowPreview();
  void ShowNotes();
  TColumnRoles RolesOf() const;

  std::shared_ptr<const std::string> text_;  // shared with the split
  TTextTable split_;
  TTableFormat shownFormat_;  // the controls' format as of the last split or plan
  std::vector<TRole> roles_;  // one per column of split_
  std::optional<TImportPlan> plan_;
  std::string error_;
  // The controls are being set from the state, not by the user, or a split runs: their
  // change handlers do nothing.
  bool updating_ = false;
  std::unique_ptr<TData> table_;
};

}  // namespace sa
