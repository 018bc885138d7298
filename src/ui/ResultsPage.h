// The "Results" page of a document window: the parameters of the last fit with their errors
// and intervals, the goodness-of-fit figures and the correlation grid, copied as text.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "data/Data.h"
#include "engine/methods/GlobalSearch.h"
#include "engine/sets/SetsSummary.h"
#include "outliers/OutlierTest.h"
#include "stats/FitStatistics.h"
#include "stats/ModelComparison.h"
#include "stats/ResidualDiagnostics.h"
#include "uncertainty/MonteCarloIntervals.h"
#include "uncertainty/ProfileIntervals.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;

namespace sa {

// What a fit's figures depend on: the model text, the loss, the rows and the parameters'
// values, and for several data sets how they are fitted. The page compares the state of the
// last run with the document's present one.
struct TFitInputs {
  std::string Model;
  int LossIndex = 0;
  // The rows by their count of values and a 64-bit hash of the values' bits (X..., Y, W,
  // the mark and the set of every row in order): a big table is not copied for each
  // comparison.
  std::size_t RowValues = 0;
  std::uint64_t RowsHash = 0;
  std::vector<TLastParam> Parameters;
  // The setting Scale of a robust loss, which moves its fit; 0 for the other losses.
  double RobustScaleSetting = 0.0;
  // The table's per-set values and limits, shared parameters and fit mode.
  std::vector<TSetParams> SetParams;
  std::vector<std::string> SharedParams;
  TSetFitMode SetFitMode = TSetFitMode::Separate;

  friend bool operator==(const TFitInputs& a, const TFitInputs& b);
};
TFitInputs FitInputsOf(const TData& table, const std::string& model, int lossIndex);

// A fit as a worker thread or a comparison takes it: a copy of the table (its LastParams the
// fitted values), the model's text and the loss, and the name the user knows it by.
struct TFitSnapshot {
  std::string Name;
  std::shared_ptr<const TData> Table;
  std::string Model;
  int LossIndex = 0;
};

class TResultsPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int HelpContext = 120;
  // |r| above this stands out in the correlation grid: the two parameters are hard to tell
  // apart with these data.
  static constexpr double StrongCorrelation = 0.95;

  explicit TResultsPage(QWidget* parent = nullptr);

  // The figures of a finished run and the inputs they belong to; robustScale is the scale c
  // a robust loss's run used (0 for the other losses), shown as the last figure.
  void ShowStatistics(const TFitStatistics& stats, TFitInputs inputs, double robustScale = 0.0);
  // Compares the document's present inputs with those of the figures shown: when they
  // differ the page says that its figures belong to the last run.
  void CheckInputs(const TFitInputs& present);
  // The figures of a finished fit of several sets and the inputs they belong to: a table
  // per set, the shared parameters and global figures of a global fit, and its test of
  // sharing. The figures of a run of one set go.
  void ShowSetsFit(std::shared_ptr<const TSetsFitSummary> fit, TFitInputs inputs);
  // The fit of several sets shown, stale or not; nullptr when the page shows a run of one set
  // or none.
  const TSetsFitSummary* SetsFit() const { return setsFit_.get(); }
  // The fit of several sets when it belongs to the present inputs; nullptr otherwise.
  const TSetsFitSummary* SetsFitFor(const TFitInputs& present) const;
  // Figures of either kind are shown.
  bool HasStatistics() const { return stats_.has_value() || setsFit_ != nullptr; }
  bool Stale() const { return stale_; }
  // The figures of a run of one set shown, stale or not; nullptr before the first run and
  // for a fit of several sets.
  const TFitStatistics* Statistics() const { return stats_ ? &*stats_ : nullptr; }
  // The scale c of the robust loss the run of Statistics() minimised; 0 for other losses.
  double RobustScale() const { return stats_ ? robustScale_ : 0.0; }
  // The figures when they belong to the present inputs; nullptr otherwise.
  const TFitStatistics* StatisticsFor(const TFitInputs& present) const;
  // The state line where the figures are missing or stale, which a copy of them must carry;
  // empty while they belong to the document.
  std::string StateNote() const;

  // The three tables as tab-separated lines, each with its header row, separated by an
  // empty line; the notes follow. Of a fit of several sets its tables in the page's order,
  // each set's after its caption. Empty before the first run.
  QString ClipboardText() const;
  void BuCopyClick();

  // The distinct minima of the last run (a global search's), best first: one row each with
  // its loss, its chains and its parameters. Hidden when there are none.
  void ShowMinima(const std::vector<TMinimum>& minima);
  // What the outlier test of the last run found: a line in words and one row per outlier
  // (its row from 1, observed value and the robust fit's residual). Hidden for a run that
  // made no test.
  void ShowOutliers(const std::optional<TOutlierSummary>& found);
  const std::optional<TOutlierSummary>& Outliers() const { return outliers_; }
  // The selected minimum's values go to OnUseStartValues.
  void BuUseMinimumClick();
  std::function<void(const std::vector<TLastParam>&)> OnUseStartValues;

  // The residual tests and dependencies of the fit shown (DiagnoseFit's).
  void ShowDiagnostics(const TResidualDiagnostics& diagnostics);
  // "Profile" and "Monte Carlo": the intervals of the fit shown, computed on a thread of
  // their own under a progress dialog with Cancel, added as columns of the parameter table.
  void BuProfileClick();
  void BuMonteCarloClick();  // with normal errors
  // The Monte Carlo intervals with the errors given; the button's menu offers both kinds.
  void RunMonteCarlo(TSimulatedErrors errors);
  // "Compare...": this fit against another open document's or a project file's.
  void BuCompareClick();
  // The document's fit as it stands (nullopt without a table); and the other open
  // documents' fits, for the comparison.
  std::function<std::optional<TFitSnapshot>()> FitSource;
  std::function<std::vector<TFitSnapshot>()> OtherFits;
  const std::optional<TProfileResult>& Profile() const { return profile_; }
  const std::optional<TMonteCarloResult>& MonteCarlo() const { return monteCarlo_; }
  const std::optional<TModelComparison>& Comparison() const { return comparison_; }
  const TResidualDiagnostics& Diagnostics() const { return diagnostics_; }
  // The comparison's two names (this fit first) and the words, for the report.
  const std::vector<std::string>& ComparisonNames() const { return comparisonNames_; }
  // Shows a comparison made elsewhere (a test, the Compare dialog).
  void ShowComparison(const TModelComparison& comparison, std::vector<std::string> names);

  QLabel* LaState = nullptr;
  QTableWidget* GrParameters = nullptr;
  QTableWidget* GrFigures = nullptr;
  QTableWidget* GrCorrelation = nullptr;
  QLabel* LaNotes = nullptr;
  QPushButton* BuCopy = nullptr;
  QLabel* LaMinima = nullptr;
  QTableWidget* GrMinima = nullptr;
  QPushButton* BuUseMinimum = nullptr;
  QLabel* LaOutliers = nullptr;
  QTableWidget* GrOutliers = nullptr;
  QPushButton* BuProfile = nullptr;
  QPushButton* BuMonteCarlo = nullptr;
  QSpinBox* SeMonteCarloSets = nullptr;  // K, the simulated data sets
  QPushButton* BuCompare = nullptr;
  QLabel* LaDiagnostics = nullptr;  // the residual tests and the comparison, in words
  // A fit of several sets, in place of the parameter, figure and correlation tables: for a
  // global fit its shared parameters (when some are), its figures over all rows and its
  // test of sharing (when made); then per set a caption and its parameters (a global fit's
  // shared ones left out), with a separate fit's own figures beside them. Null where the fit
  // has none.
  QScrollArea* SetsArea = nullptr;
  QTableWidget* GrShared = nullptr;
  QTableWidget* GrGlobalFigures = nullptr;
  QTableWidget* GrSharing = nullptr;
  QLabel* LaSharingWords = nullptr;  // the verdict, or why the test was not made
  std::vector<QLabel*> SetCaptions;
  std::vector<QTableWidget*> SetParameterTables;
  std::vector<QTableWidget*> SetFigureTables;  // of a separate fit only

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void FillSets();
  // Whether the rows of tables of SetsArea should change direction: side by side where the
  // page is wide enough, else one under the other; with apply they take it.
  bool ArrangeSets(bool apply);
  QString SetsClipboardText() const;
  // The tables of the kind of fit shown: those of one set, or SetsArea.
  void ShowKind();
  void ShadeCorrelation();
  void ShowState();

  void ShowDiagnosticsText();

  std::optional<TFitStatistics> stats_;
  std::shared_ptr<const TSetsFitSummary> setsFit_;  // set only while stats_ is not
  double robustScale_ = 0.0;  // of the run of stats_; 0 when its loss is not robust
  std::optional<TProfileResult> profile_;
  std::optional<TMonteCarloResult> monteCarlo_;
  std::optional<TModelComparison> comparison_;
  std::vector<std::string> comparisonNames_;
  TResidualDiagnostics diagnostics_;
  std::vector<TMinimum> minima_;
  std::optional<TOutlierSummary> outliers_;
  TFitInputs inputs_;
  bool stale_ = false;
  QLabel* correlationTitle_ = nullptr;
  std::vector<QBoxLayout*> sideBySide_;  // in SetsArea's view: rows of tables, ArrangeSets
};

}  // namespace sa
