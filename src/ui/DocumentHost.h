// What the pages of a document window need from the document that holds them: its table,
// its two formulas, its start values, the modified mark, the data grid and the chart.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "data/Data.h"
#include "data/Results.h"
#include "engine/methods/GlobalSearch.h"
#include "engine/sets/SetsSummary.h"
#include "engine/settings/RunSettings.h"
#include "expression/Formula.h"
#include "models/ModelUse.h"
#include "outliers/OutlierTest.h"
#include "stats/FitStatistics.h"

namespace sa {

// The dynamic property that carries a control's help context number (an int). F1 opens the
// topic of the focused control, or of the nearest parent that carries one; the document
// window itself carries 10.
inline constexpr char HelpContextProperty[] = "helpContext";

class IDocumentHost {
 public:
  virtual ~IDocumentHost() = default;
  // The document's table; nullptr while it has none.
  virtual TData* DataTable() = 0;
  virtual TFormula& ModelFormula() = 0;
  virtual TFormula& LossFormula() = 0;
  virtual TAnnealStart& AnnealStart() = 0;
  virtual void SetModified(bool modified) = 0;
  virtual QString DataFileName() const = 0;
  // The data grid: result columns after a successful run, and its enabling during a run.
  virtual void ShowResultColumns(TFormula& formula) = 0;
  virtual void SetGridEnabled(bool enabled) = 0;
  // The "Graph" page redrawn from a compiled formula (after a successful run, after the
  // result columns: the graph takes the run's residuals from them).
  virtual void DrawGraph(TFormula& formula) = 0;
  // The statistics of a successful run at its written-back parameters, before the graph is
  // redrawn: the "Results" page and the graph's bands, with the scale c a robust loss's run
  // used (0 for the other losses). A host without them ignores them.
  virtual void ShowFitStatistics(const TFitStatistics& /*stats*/, double /*robustScale*/) {}
  // The outcome of a successful fit of several data sets, its values already written back:
  // the result columns, the "Results" page and the graph's data take it (the graph is
  // redrawn after it). A host without them ignores it.
  virtual void ShowSetsFit(const TSetsFitSummary& /*summary*/) {}
  // The last successful fit of several sets that the pages show: nullptr before one and
  // after a run of one set. Whether it still belongs to the document is the "Results"
  // page's state (TResultsPage::Stale), as for a run of one set.
  virtual std::shared_ptr<const TSetsFitSummary> LastSetsFit() const { return nullptr; }
  // The distinct minima of a successful run, best first: a global search's, empty for the
  // other methods. A host without a place for them ignores them.
  virtual void ShowMinima(const std::vector<TMinimum>& /*minima*/) {}
  // What the outlier test of a successful run found (none: the run made no test). A host
  // without a place for it ignores it.
  virtual void ShowOutliers(const std::optional<TOutlierSummary>& /*found*/) {}
  // A run changed the marks of the table's rows (its outlier test), which were before (one
  // per row): the change as one step of the undo history, captioned text. A host without a
  // history ignores it.
  virtual void RecordMarks(const std::vector<TRowMark>& /*before*/, const QString& /*text*/) {}
  // The row results the grid shows (one per table row, a row's empty where an edit took it),
  // or nullptr for a host that keeps none. A new run gives a new vector.
  virtual std::shared_ptr<const std::vector<TRowResult>> RowResults() const { return nullptr; }
  // Makes state the document's model (formula, start values, limits) as one step of its
  // undo history, captioned text. A host without a history returns false, and the caller
  // makes the change itself.
  virtual bool ChangeModel(const models::TModelState& /*state*/, const QString& /*text*/) {
    return false;
  }
};

}  // namespace sa
