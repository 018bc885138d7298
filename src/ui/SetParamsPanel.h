// The part of the parameters dialog for a table of several data sets: how the sets are
// fitted, and a table of each set's start values and limits where they differ from the
// document's.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "data/Data.h"

class QComboBox;
class QTableWidget;

namespace sa {

class TSetParamsPanel : public QWidget {
  Q_OBJECT
 public:
  // One row per set and parameter (params: the model's free parameters in its order, with
  // the document's start values), each showing the set's own value and limits or, in grey,
  // the document's ones it takes.
  TSetParamsPanel(const TData& table, const std::vector<TLastParam>& params,
                  QWidget* parent = nullptr);

  // The columns of the per-set table.
  enum TColumn { SetColumn, ParameterColumn, ValueColumn, FixedColumn, LowerColumn, UpperColumn,
                 ColumnCount };

  // A value typed for the parameter in the dialog: the rows that take the document's value
  // show it at once.
  void ShowDocumentValue(const std::string& param, const QString& text);

  struct TRead {
    std::vector<TSetParams> SetParams;  // one per set; an entry only where a cell was set
    TSetFitMode Mode = TSetFitMode::Separate;
  };
  // The sets' own values and limits as the cells give them: a cell left as it was shown
  // keeps what it had (the document's, or the set's own value exactly), an emptied value
  // takes the document's again, anything else is the set's own. nullopt after the message of
  // a cell that is no number.
  std::optional<TRead> Read() const;

  QComboBox* Mode = nullptr;
  QTableWidget* Grid = nullptr;

 private:
  struct TRow {
    int Set = 0;
    std::string Param;
    bool OwnValue = false;
    double Value = 0.0;
    QString ValueText;
    bool OwnLimit = false;
    TParamLimit Limit;  // as shown
    QString LowerText;
    QString UpperText;
  };
  std::vector<TRow> rows_;
};

}  // namespace sa
