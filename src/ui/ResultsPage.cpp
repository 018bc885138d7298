// The "Results" page: three read-only tables filled from the statistics of the last run,
// a state line that says whether they still belong to the document, and Copy.

#include "ui/ResultsPage.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/NumberText.h"
#include "engine/context/RunContext.h"
#include "engine/sets/SetsStatistics.h"
#include "engine/settings/LossRows.h"
#include "ui/BackgroundWork.h"
#include "ui/DocumentHost.h"
#include "uncertainty/CompareFits.h"

namespace sa {
namespace {

// A dash for a figure that does not exist (NaN): never a number that could be taken for one.
constexpr char Missing[] = "\u2014";

// Turns a figure into cell text with a printf-style format. NaN is tested first because it marks a
// missing figure here; what gets past the test is formatted by FormatDouble. Every table, the set
// captions and the comparison box use this function, so a missing figure looks the same wherever
// it appears.
QString Number(const char* format, double value) {
  if (std::isnan(value)) return QString::fromUtf8(Missing);
  return QString::fromStdString(FormatDouble(format, value));
}

// The parameter table: the name, then the statistic columns. The standard error's cell says
// why a parameter has none; the cells after it hold a dash.
QString ParameterCell(const TParameterColumn& column, const TParameterStatistics& p) {
  // A non-null reason means this parameter has no standard error. The reason takes the Error
  // column and the columns after it get a dash, while a column of neither kind, such as one that
  // stands before the error, still falls through to its number.
  if (const char* reason = NoErrorReason(p)) {
    if (column.Cell == TParameterCell::Error) return QString::fromUtf8(reason);
    if (column.Cell == TParameterCell::AfterError) return QString::fromUtf8(Missing);
  }
  return Number(SignificantFormat(column.Digits), column.Value(p));
}
// Builds the captions from the same ParameterColumns list that FillParameterRows walks, with the
// name column put in front. The two must keep this order, because a cell finds its caption by
// column number alone.
QStringList ParameterHeaders() {
  QStringList headers = {QStringLiteral("Parameter")};
  for (const TParameterColumn& column : ParameterColumns())
    headers << QString::fromUtf8(column.Caption);
  return headers;
}

// An end of a profile interval: its value, the bound that holds it, or why there is none.
QString ProfileEndCell(double value, TIntervalEnd end) {
  // The switch has no default, so a compiler can warn when TIntervalEnd gains a value that is not
  // handled. Failed leaves the switch and shares the final return. A bound that holds the interval
  // is still shown as a number: an end at 0 reads "0 (bound)".
  switch (end) {
    case TIntervalEnd::Found:
      return Number("%.10g", value);
    case TIntervalEnd::AtBound:
      return Number("%.10g", value) + QStringLiteral(" (bound)");
    case TIntervalEnd::Unbounded:
      return QStringLiteral("unbounded");
    case TIntervalEnd::Failed:
      break;
  }
  return QStringLiteral("failed");
}

// The fit of a snapshot: its model compiled and holding the fitted values.
bool CompileFit(const TFitSnapshot& fit, TFormula& model) {
  // Compile has to come first, since the fitted values are written into the parameters of the
  // compiled model. On false the model must not be used: the handlers then end without a result.
  if (!model.Compile(fit.Model)) return false;
  LastParamsToFormula(*fit.Table, model);
  return true;
}

// The common base of the page's tables: read-only, one contiguous block selectable, no wrapped
// text. The row height follows the font, so a font 15 pixels high gives rows of 21. FitToContents
// relies on this uniform height when it computes a table's size from its row count.
QTableWidget* MakeTable(QWidget* parent) {
  auto* table = new QTableWidget(parent);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::ContiguousSelection);
  table->setWordWrap(false);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  return table;
}

// Makes one cell, which the table owns once setItem has taken it. Numbers use the default right
// alignment and names pass AlignLeft; the vertical centring is added here, so callers give only
// the horizontal part.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignRight) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(alignment | Qt::AlignVCenter);
  return item;
}

// The table's header and cells as tab-separated lines (the corner cell of a table with row
// headers is empty).
QString TableText(const QTableWidget* table) {
  // isHidden tells whether the header itself was hidden, as the parameter and figure tables do.
  // isVisible would also be false while the whole page is behind another one, and the copied
  // correlation table would then lose its row names.
  const bool rowHeaders = !table->verticalHeader()->isHidden();
  QStringList lines;
  QStringList header;
  if (rowHeaders) header << QString();
  // Each column needs a header item, since it is read without a test. The tables copied here get
  // theirs from setHorizontalHeaderLabels with one label per column; a new table must do the same
  // before its text is taken.
  for (int c = 0; c < table->columnCount(); ++c) header << table->horizontalHeaderItem(c)->text();
  lines << header.join(QLatin1Char('\t'));
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    if (rowHeaders) cells << table->verticalHeaderItem(r)->text();
    for (int c = 0; c < table->columnCount(); ++c) {
      // A position that was never given an item returns null; it is copied as an empty cell so
      // that the columns after it keep their place.
      const QTableWidgetItem* item = table->item(r, c);
      cells << (item ? item->text() : QString());
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

// The parameter columns of ParameterColumns for each parameter, from column 0 (the name) on;
// the table's row count becomes theirs. Returns the first column after them.
int FillParameterRows(QTableWidget* table, const std::vector<TParameterStatistics>& parameters) {
  // The row count is set before the cells, because setItem ignores positions outside the table.
  // With no parameters the loop does not run and the result stays 1, the column after the name.
  table->setRowCount(static_cast<int>(parameters.size()));
  int next = 1;
  for (int r = 0; r < table->rowCount(); ++r) {
    const TParameterStatistics& p = parameters[static_cast<std::size_t>(r)];
    table->setItem(r, 0, Cell(QString::fromStdString(p.Name), Qt::AlignLeft));
    int c = 1;
    for (const TParameterColumn& column : ParameterColumns())
      table->setItem(r, c++, Cell(ParameterCell(column, p)));
    next = c;
  }
  return next;
}

// Caption and value of each figure, a dash for one not known; extra rows may follow, so the
// row count becomes figures.size() + extraRows.
void FillFigureRows(QTableWidget* table, const TFitStatistics* stats,
                    const std::vector<TFitFigure>& figures, int extraRows = 0) {
  const int count = static_cast<int>(figures.size());
  table->setRowCount(count + extraRows);
  for (int r = 0; r < count; ++r) {
    const TFitFigure& f = figures[static_cast<std::size_t>(r)];
    table->setItem(r, 0, Cell(QString::fromUtf8(f.Caption), Qt::AlignLeft));
    // Without statistics, as for the figures of the sharing test, every figure counts as known and
    // only a NaN value gives a dash. With statistics, FigureKnown can also put a dash in place of
    // a value that is an ordinary number.
    const bool shown = stats == nullptr || FigureKnown(*stats, f);
    table->setItem(r, 1,
                   Cell(shown ? Number(f.Integer ? "%.0f" : "%.10g", f.Value)
                              : QString::fromUtf8(Missing)));
  }
}

// The column count covers the name and the ParameterColumns only. Fill widens its table afterwards
// for the profile and Monte Carlo columns, whereas the tables of a fit of several sets keep this
// width.
QTableWidget* MakeParameterTable(QWidget* parent) {
  QTableWidget* table = MakeTable(parent);
  const QStringList headers = ParameterHeaders();
  table->setColumnCount(static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->hide();
  // Every column as wide as its content at any size of the page: a narrow page scrolls
  // rather than cutting figures, a wide one leaves the room after the last column empty.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(false);
  return table;
}

// Two columns, caption and value, which FillFigureRows fills by the fixed numbers 0 and 1. The row
// header is hidden, so TableText copies these tables without a leading empty column.
QTableWidget* MakeFigureTable(QWidget* parent) {
  QTableWidget* table = MakeTable(parent);
  table->setColumnCount(2);
  table->setHorizontalHeaderLabels({QStringLiteral("Figure"), QStringLiteral("Value")});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(false);
  return table;
}

// A table of a fit of several sets shows all its cells: the page scrolls, not each table.
void FitToContents(QTableWidget* table) {
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The columns must have their final widths before the header's length is read, so this function
  // is called after the cells are filled. With both scroll bars off, a size taken too early would
  // cut cells with no way to reach them. With rows 21 pixels high, three rows add 63 to the
  // header's height and the frame.
  table->resizeColumnsToContents();
  const int frame = 2 * table->frameWidth();
  table->setFixedSize(table->horizontalHeader()->length() + frame,
                      table->horizontalHeader()->sizeHint().height() +
                          table->rowCount() * table->verticalHeader()->defaultSectionSize() +
                          frame);
}

// A bold heading in plain text: a set's name is part of some titles, and characters such as "<" in
// it must appear as typed instead of being read as markup.
QLabel* MakeTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// How a set of a fit is captioned: its name, rows and own figures.
QString SetCaption(const TSetFit& set) {
  return QStringLiteral("Data set \u201c%1\u201d: %2 rows, RSS %3, R\u00b2 %4")
      .arg(QString::fromStdString(set.Name))
      .arg(set.Rows)
      .arg(Number("%.10g", set.Statistics.Rss), Number("%.10g", set.Statistics.R2));
}

}  // namespace

// Decides whether shown figures still belong to the document. Rows are compared by their count of
// values and their hash, not one by one. The sizes of Parameters are compared here, so the loop
// below can index both lists with one counter. Parameter values are compared exactly: the smallest
// edit of one makes the figures stale.
bool operator==(const TFitInputs& a, const TFitInputs& b) {
  if (a.Model != b.Model || a.LossIndex != b.LossIndex || a.RowValues != b.RowValues ||
      a.RowsHash != b.RowsHash || a.Parameters.size() != b.Parameters.size() ||
      a.RobustScaleSetting != b.RobustScaleSetting ||
      a.SetParams != b.SetParams || a.SharedParams != b.SharedParams ||
      a.SetFitMode != b.SetFitMode)
    return false;
  for (std::size_t k = 0; k < a.Parameters.size(); ++k)
    if (a.Parameters[k].Name != b.Parameters[k].Name ||
        a.Parameters[k].Value != b.Parameters[k].Value)
      return false;
  return true;
}

// Reduces the document's state to what the figures depend on, so that a later state can be
// compared without keeping a copy of the rows. Anything new that changes a fit has to be added
// here and in operator==, otherwise figures would still count as current after it changed.
TFitInputs FitInputsOf(const TData& table, const std::string& model, int lossIndex) {
  TFitInputs inputs;
  inputs.Model = model;
  inputs.LossIndex = lossIndex;
  // The scale setting counts only for a robust loss. For the others it is stored as 0, so editing
  // the setting does not make their figures stale.
  inputs.RobustScaleSetting = IsRobustLoss(lossIndex) ? table.Scale : 0.0;
  // FNV-1a over 64-bit words, then a final mix so that every bit of the last words counts.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Takes the bit pattern of each number, so the order of the rows matters and 0.0 differs from
  // -0.0. The counter grows with each value: ten rows with one X each give 10 * (1 + 4) = 50, the
  // four being Y, W, Mark and Set.
  const auto add = [&](double value) {
    hash = (hash ^ std::bit_cast<std::uint64_t>(value)) * 0x100000001b3ULL;
    ++inputs.RowValues;
  };
  for (const TDataRec& row : table.Rows) {
    for (double x : row.X) add(x);
    add(row.Y);
    add(row.W);
    // A row taken out of the fit or back into it changes the figures as much as its values,
    // and so does a row moved to another set.
    add(static_cast<double>(row.Mark));
    add(static_cast<double>(row.Set));
  }
  // These three steps move high bits down, multiply, and move them down again. In the loop a
  // multiplication carries a change only towards higher bits, so a difference in the top bits of
  // the last word would otherwise stay there.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  inputs.RowsHash = hash;
  inputs.Parameters = table.LastParams;
  inputs.SetParams = table.SetParams;
  inputs.SharedParams = table.SharedParams;
  inputs.SetFitMode = table.SetFitMode;
  return inputs;
}

// Creates the controls first, then the grid, then the connections, and last brings everything into
// the state of a page without a fit. The four calls at the end need this order: ShowMinima and
// ShowOutliers set row stretches through layout(), which exists only once the grid has been made.
TResultsPage::TResultsPage(QWidget* parent) : QWidget(parent) {
  setProperty(HelpContextProperty, HelpContext);
  LaState = new QLabel(this);
  LaState->setWordWrap(true);
  BuCopy = new QPushButton(QStringLiteral("&Copy"), this);
  BuCopy->setToolTip(
      QStringLiteral("Copy the tables as tab-separated text, for pasting into a spreadsheet"));
  GrParameters = MakeParameterTable(this);
  GrFigures = MakeFigureTable(this);
  SetsArea = new QScrollArea(this);
  SetsArea->setWidgetResizable(true);
  SetsArea->setFrameShape(QFrame::NoFrame);
  // The filter is on the viewport, not on the area, because the viewport's width is the room the
  // tables really have. The viewport stays when FillSets replaces the widget inside it, so
  // installing the filter once is enough.
  SetsArea->viewport()->installEventFilter(this);
  GrCorrelation = MakeTable(this);
  GrCorrelation->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  GrCorrelation->setToolTip(QStringLiteral(
      "Correlation of the parameters' estimates; |r| above 0.95 stands out: those parameters "
      "are hard to tell apart with these data"));
  LaNotes = new QLabel(this);
  LaNotes->setWordWrap(true);
  LaNotes->setTextFormat(Qt::PlainText);

  LaMinima = new QLabel(QStringLiteral("Distinct minima of the global search, best first"), this);
  GrMinima = MakeTable(this);
  // Single selection of whole rows lets BuUseMinimumClick take the row of the first selected cell
  // as the chosen minimum.
  GrMinima->setSelectionMode(QAbstractItemView::SingleSelection);
  GrMinima->setSelectionBehavior(QAbstractItemView::SelectRows);
  GrMinima->verticalHeader()->hide();
  GrMinima->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  BuUseMinimum = new QPushButton(QStringLiteral("&Use as start values"), this);
  BuUseMinimum->setToolTip(
      QStringLiteral("Take the selected minimum's parameters as the start values of the next run"));

  LaOutliers = new QLabel(this);
  LaOutliers->setTextFormat(Qt::PlainText);
  LaOutliers->setWordWrap(true);
  GrOutliers = MakeTable(this);
  GrOutliers->setColumnCount(3);
  GrOutliers->setHorizontalHeaderLabels({QStringLiteral("Row"), QStringLiteral("Observed"),
                                         QStringLiteral("Residual of the robust fit")});
  GrOutliers->verticalHeader()->hide();
  GrOutliers->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  GrOutliers->setToolTip(QStringLiteral(
      "The rows the outlier test found, marked \"outlier\" in the grid and left out of the fit"));

  BuProfile = new QPushButton(QStringLiteral("&Profile"), this);
  BuProfile->setToolTip(QStringLiteral(
      "Profile-likelihood 95 % intervals: each parameter held at trial values while the others "
      "are refitted; asymmetric where the model is nonlinear"));
  BuMonteCarlo = new QPushButton(QStringLiteral("&Monte Carlo"), this);
  BuMonteCarlo->setToolTip(QStringLiteral(
      "Monte Carlo 95 % intervals: K data sets simulated from the fitted curve, each refitted"));
  SeMonteCarloSets = new QSpinBox(this);
  // At least two data sets are required, and the value is read when a run starts, so changing it
  // does not affect intervals already shown.
  SeMonteCarloSets->setRange(2, 100000);
  SeMonteCarloSets->setValue(1000);
  SeMonteCarloSets->setPrefix(QStringLiteral("K = "));
  SeMonteCarloSets->setToolTip(QStringLiteral("The number of simulated data sets"));
  // The errors the simulated data sets are drawn with: a choice made as the run starts.
  auto* monteCarloMenu = new QMenu(BuMonteCarlo);
  // The menu only passes on which errors to draw; the rest of the run is the same for both entries
  // and lives in RunMonteCarlo. With a menu set, pressing the button opens the menu, which is why
  // the button's clicked signal is not connected below.
  monteCarloMenu->addAction(QStringLiteral("&Normal errors (the fit's s and the rows' weights)"),
                            this, [this] { RunMonteCarlo(TSimulatedErrors::Gaussian); });
  monteCarloMenu->addAction(QStringLiteral("&Resampled residuals (drawn with replacement)"), this,
                            [this] { RunMonteCarlo(TSimulatedErrors::Residuals); });
  BuMonteCarlo->setMenu(monteCarloMenu);
  BuCompare = new QPushButton(QStringLiteral("Compare\u2026"), this);
  BuCompare->setToolTip(QStringLiteral(
      "Compare this fit with another open document's fit of the same data: F test, AICc and "
      "Akaike weights"));
  LaDiagnostics = new QLabel(this);
  LaDiagnostics->setWordWrap(true);
  LaDiagnostics->setTextFormat(Qt::PlainText);

  correlationTitle_ = new QLabel(QStringLiteral("Correlation of the parameters"), this);
  auto* grid = new QGridLayout(this);
  auto* buttons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{BuProfile, BuMonteCarlo, SeMonteCarloSets,
                                                    BuCompare, BuCopy})
    buttons->addWidget(w);
  // The grid has three columns. Row 0 holds the state and the buttons, rows 1 to 3 the tables, row
  // 4 the notes and diagnostics, rows 5 and 6 the minima, rows 7 and 8 the outliers. ShowMinima
  // and ShowOutliers address rows 6 and 8 by number, so moving a table means changing those
  // numbers too.
  grid->addWidget(LaState, 0, 0, 1, 2);
  grid->addLayout(buttons, 0, 2, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(GrParameters, 1, 0, 1, 3);
  grid->addWidget(GrFigures, 2, 0, 2, 1);
  grid->addWidget(correlationTitle_, 2, 1, 1, 2);
  grid->addWidget(GrCorrelation, 3, 1, 1, 2);
  // In place of the three tables while the page shows a fit of several sets.
  grid->addWidget(SetsArea, 1, 0, 3, 3);
  auto* words = new QVBoxLayout;
  words->addWidget(LaNotes);
  words->addWidget(LaDiagnostics);
  grid->addLayout(words, 4, 0, 1, 3);
  grid->addWidget(LaMinima, 5, 0, 1, 2);
  grid->addWidget(BuUseMinimum, 5, 2, Qt::AlignRight);
  grid->addWidget(GrMinima, 6, 0, 1, 3);
  grid->addWidget(LaOutliers, 7, 0, 1, 3);
  grid->addWidget(GrOutliers, 8, 0, 1, 3);
  grid->setRowStretch(1, 2);
  grid->setRowStretch(3, 3);
  // The figures need more room than the correlations of a few parameters.
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  connect(BuCopy, &QPushButton::clicked, this, &TResultsPage::BuCopyClick);
  connect(BuProfile, &QPushButton::clicked, this, &TResultsPage::BuProfileClick);
  connect(BuCompare, &QPushButton::clicked, this, &TResultsPage::BuCompareClick);
  connect(BuUseMinimum, &QPushButton::clicked, this, &TResultsPage::BuUseMinimumClick);
  // The button follows the selection, so it is enabled only while a row is chosen. ShowMinima
  // clears the selection and disables it again whenever the list is replaced.
  connect(GrMinima, &QTableWidget::itemSelectionChanged, this,
          [this] { BuUseMinimum->setEnabled(!GrMinima->selectedItems().isEmpty()); });
  ShowMinima({});
  ShowOutliers(std::nullopt);
  ShowKind();
  ShowState();
}

// Switches between the three tables of one fit and the scroll area of a fit of several sets, which
// share the same grid cells. It reads only setsFit_, so that must be set or reset before the call.
void TResultsPage::ShowKind() {
  const bool sets = setsFit_ != nullptr;
  SetsArea->setVisible(sets);
  for (QWidget* w : {static_cast<QWidget*>(GrParameters), static_cast<QWidget*>(GrFigures),
                     static_cast<QWidget*>(GrCorrelation), static_cast<QWidget*>(correlationTitle_)})
    w->setVisible(!sets);
  // Each set's notes are under its tables; the one-set notes show again with Fill.
  if (sets) LaNotes->setVisible(false);
}

// Takes over the result of a run of one set. stats_ and setsFit_ exclude each other, so one is
// reset when the other is set. The order matters: Fill reads stats_, robustScale_ and the
// intervals, ShowKind reads setsFit_, and ShowState reads stale_. The minima and the outliers are
// not touched here; they have their own calls.
void TResultsPage::ShowStatistics(const TFitStatistics& stats, TFitInputs inputs,
                                  double robustScale) {
  stats_ = stats;
  setsFit_.reset();
  robustScale_ = robustScale;
  // Intervals and a comparison belong to the fit they were made of.
  profile_.reset();
  monteCarlo_.reset();
  comparison_.reset();
  comparisonNames_.clear();
  diagnostics_ = {};
  inputs_ = std::move(inputs);
  stale_ = false;
  Fill();
  ShowKind();
  ShowState();
}

// The counterpart of ShowStatistics for several sets. It also empties the diagnostics, minima and
// outliers, which are shown for a fit of one set. The summary is shared rather than copied, and
// the page keeps it alive because FillSets may read it again when the width changes.
void TResultsPage::ShowSetsFit(std::shared_ptr<const TSetsFitSummary> fit, TFitInputs inputs) {
  setsFit_ = std::move(fit);
  stats_.reset();
  robustScale_ = 0.0;
  profile_.reset();
  monteCarlo_.reset();
  comparison_.reset();
  comparisonNames_.clear();
  diagnostics_ = {};
  ShowDiagnosticsText();
  ShowMinima({});
  ShowOutliers(std::nullopt);
  inputs_ = std::move(inputs);
  stale_ = false;
  FillSets();
  ShowKind();
  ShowState();
}

// Compares the document's present state with the one the figures were made from. It works in both
// directions: taking an edit back makes the figures current again. The early return on an
// unchanged answer keeps repeated calls from setting the label and its font anew.
void TResultsPage::CheckInputs(const TFitInputs& present) {
  if (!HasStatistics()) return;
  const bool stale = !(present == inputs_);
  if (stale == stale_) return;
  stale_ = stale;
  ShowState();
}

// An empty list hides the title, table and button and gives the row's stretch back. The parameter
// captions come from the first minimum, so all minima must list their parameters in the same
// order. Two parameters give four columns: loss, chains, and value k in column k + 2.
void TResultsPage::ShowMinima(const std::vector<TMinimum>& minima) {
  minima_ = minima;
  const bool shown = !minima_.empty();
  for (QWidget* w : {static_cast<QWidget*>(LaMinima), static_cast<QWidget*>(GrMinima),
                     static_cast<QWidget*>(BuUseMinimum)})
    w->setVisible(shown);
  // The list takes room only when it is shown: the other tables keep the page's least size.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->setRowStretch(6, shown ? 2 : 0);
  GrMinima->clearSelection();
  BuUseMinimum->setEnabled(false);
  QStringList headers = {QStringLiteral("Loss"), QStringLiteral("Chains")};
  if (shown)
    for (const TLastParam& value : minima_.front().Values)
      headers << QString::fromStdString(value.Name);
  GrMinima->setColumnCount(static_cast<int>(headers.size()));
  GrMinima->setHorizontalHeaderLabels(headers);
  // Table row r shows minima_[r], and BuUseMinimumClick depends on that match to find the values
  // again. Sorting the table by a header click would break it.
  GrMinima->setRowCount(static_cast<int>(minima_.size()));
  for (int r = 0; r < static_cast<int>(minima_.size()); ++r) {
    const TMinimum& m = minima_[static_cast<std::size_t>(r)];
    GrMinima->setItem(r, 0, Cell(Number("%.10g", m.Loss)));
    GrMinima->setItem(r, 1, Cell(QString::number(m.Chains)));
    for (std::size_t k = 0; k < m.Values.size(); ++k)
      GrMinima->setItem(r, static_cast<int>(k) + 2, Cell(Number("%.10g", m.Values[k].Value)));
  }
}

// Three cases: no test was made, so both the text and the table are hidden; a test found nothing,
// so only the text shows; or rows were found and are listed. The finding is kept because
// ClipboardText needs to tell these cases apart as well.
void TResultsPage::ShowOutliers(const std::optional<TOutlierSummary>& found) {
  outliers_ = found;
  LaOutliers->setVisible(found.has_value());
  const bool listed = found && !found->Outliers.empty();
  GrOutliers->setVisible(listed);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->setRowStretch(8, listed ? 1 : 0);
  GrOutliers->setRowCount(0);
  if (!found) return;
  LaOutliers->setText(QString::fromStdString(OutlierFindingText(*found)));
  GrOutliers->setRowCount(static_cast<int>(found->Outliers.size()));
  for (int r = 0; r < static_cast<int>(found->Outliers.size()); ++r) {
    const TOutlierRow& o = found->Outliers[static_cast<std::size_t>(r)];
    // Rows are counted from 0 in the data and from 1 on the page, so row 0 is shown as 1.
    GrOutliers->setItem(r, 0, Cell(QString::number(o.Row + 1)));
    GrOutliers->setItem(r, 1, Cell(Number("%.10g", o.Observed)));
    GrOutliers->setItem(r, 2, Cell(Number("%.6g", o.Residual)));
  }
  // As high as four rows at most and, where the page is short, one: the parameters keep
  // their room; more rows scroll.
  const auto height = [this](int rows) {
    return GrOutliers->horizontalHeader()->sizeHint().height() +
           rows * GrOutliers->verticalHeader()->defaultSectionSize() + 2 * GrOutliers->frameWidth();
  };
  // With seven outliers the table may be as small as one row and as high as four, and the other
  // three are reached by scrolling. The maximum includes the horizontal scroll bar's height, so
  // that the bar does not cover the last of the four rows when it appears.
  GrOutliers->setMinimumHeight(height(1));
  GrOutliers->setMaximumHeight(height(std::min(GrOutliers->rowCount(), 4)) +
                               GrOutliers->horizontalScrollBar()->sizeHint().height());
}

void TResultsPage::BuUseMinimumClick() {
  // Selecting a row selects all its cells, so the first item is enough to find the row. The page
  // does not change any start values itself: it hands the values to OnUseStartValues, and without
  // that callback the click does nothing.
  const QList<QTableWidgetItem*> selected = GrMinima->selectedItems();
  if (selected.isEmpty() || !OnUseStartValues) return;
  const int row = selected.front()->row();
  if (row < 0 || row >= static_cast<int>(minima_.size())) return;
  OnUseStartValues(minima_[static_cast<std::size_t>(row)].Values);
}

// Returns the statistics only when they belong to the given state, else nullptr. It compares for
// itself instead of reading stale_, which is only as recent as the last CheckInputs. The pointer
// leads into the page, so it must not be kept past the next ShowStatistics or ShowSetsFit.
const TFitStatistics* TResultsPage::StatisticsFor(const TFitInputs& present) const {
  return stats_ && present == inputs_ ? &*stats_ : nullptr;
}

// As StatisticsFor, for a fit of several sets. At most one of the two returns a pointer for the
// same state, because the page holds only one kind of fit at a time.
const TSetsFitSummary* TResultsPage::SetsFitFor(const TFitInputs& present) const {
  return setsFit_ && present == inputs_ ? setsFit_.get() : nullptr;
}

// Empty while the figures are current; otherwise the sentence on the page. The text is read from
// the label, so ShowState must have run after the last change of the fit or of stale_.
std::string TResultsPage::StateNote() const {
  return HasStatistics() && !stale_ ? std::string() : LaState->text().toStdString();
}

// Derives the enabled controls and the state line from the fit and stale_, so it has to be called
// after either changes. Stale figures remain readable and can still be copied, but no new
// intervals or comparisons can be started from them. A fit of several sets has no stats_, which
// disables those buttons too.
void TResultsPage::ShowState() {
  BuCopy->setEnabled(HasStatistics());
  // Intervals and comparisons only of figures that belong to the document as it stands.
  const bool current = stats_ && !stale_ && stats_->Available();
  for (QWidget* w : std::initializer_list<QWidget*>{BuProfile, BuMonteCarlo, SeMonteCarloSets,
                                                    BuCompare})
    w->setEnabled(current);
  for (QWidget* w : {static_cast<QWidget*>(GrParameters), static_cast<QWidget*>(GrFigures),
                     static_cast<QWidget*>(GrCorrelation)})
    w->setEnabled(HasStatistics());
  QString text;
  if (!HasStatistics()) {
    text = QStringLiteral("No fit has run yet: the figures appear here at the end of a run.");
  } else if (stale_) {
    text = QStringLiteral(
        "These figures belong to the last run: the model, the data or the parameters have "
        "changed since. Calculate again to bring them up to date.");
  } else {
    text = QStringLiteral("The figures of the last run, at its fitted parameters.");
  }
  LaState->setText(text);
  // The stale state must be seen at a glance.
  QFont font = LaState->font();
  font.setBold(HasStatistics() && stale_);
  LaState->setFont(font);
}

// Fills the three tables and the notes from stats_, which must be set. It is called again after a
// profile or Monte Carlo run, and builds everything anew so that the captions and the optional
// columns always match.
void TResultsPage::Fill() {
  const TFitStatistics& s = *stats_;
  const int count = s.ParameterCount();
  QStringList headers = ParameterHeaders();
  if (profile_) headers << QStringLiteral("Profile low") << QStringLiteral("Profile high");
  if (monteCarlo_) headers << QStringLiteral("Monte Carlo low") << QStringLiteral("Monte Carlo high");
  GrParameters->setColumnCount(static_cast<int>(headers.size()));
  GrParameters->setHorizontalHeaderLabels(headers);
  // The first free column after the statistics. If it is 6, the profile ends take columns 6 and 7
  // and the Monte Carlo ends 8 and 9; without a profile, Monte Carlo moves to 6 and 7. The
  // captions above are appended in the same order and under the same conditions, which keeps the
  // two in step.
  const int intervals = FillParameterRows(GrParameters, s.Parameters);
  for (int r = 0; r < count; ++r) {
    const auto j = static_cast<std::size_t>(r);
    int c = intervals;
    if (profile_) {
      // Intervals are matched to parameters by position, so the result must list them in the order
      // of s.Parameters. ShowStatistics drops old intervals, so none made for another model are
      // indexed here.
      const TProfileInterval& q = profile_->Parameters[j];
      GrParameters->setItem(r, c++, Cell(q.Profiled ? ProfileEndCell(q.Low, q.LowEnd)
                                                    : QString::fromUtf8(Missing)));
      GrParameters->setItem(r, c++, Cell(q.Profiled ? ProfileEndCell(q.High, q.HighEnd)
                                                    : QString::fromUtf8(Missing)));
    }
    if (monteCarlo_) {
      const TMonteCarloInterval& m = monteCarlo_->Parameters[j];
      GrParameters->setItem(r, c++, Cell(m.Simulated ? Number("%.10g", m.Low) : QString::fromUtf8(Missing)));
      GrParameters->setItem(r, c++, Cell(m.Simulated ? Number("%.10g", m.High) : QString::fromUtf8(Missing)));
    }
  }

  const std::vector<TFitFigure> figures = FitFigures(s);
  const int figureRows = static_cast<int>(figures.size());
  FillFigureRows(GrFigures, &s, figures, robustScale_ > 0.0 ? 1 : 0);
  // Not a figure of the statistics but of the loss the run minimised: what "far" meant.
  if (robustScale_ > 0.0) {
    const TFitFigure scale = RobustScaleFigure(robustScale_);
    QTableWidgetItem* caption = Cell(QString::fromUtf8(scale.Caption), Qt::AlignLeft);
    caption->setToolTip(QStringLiteral(
        "The scale of the robust loss: the setting Scale, or when that is 0 1.4826 times the "
        "median absolute residual of a least-squares fit from the start values"));
    // The first row after the figures, which FillFigureRows has reserved through its extraRows
    // argument. That condition and this one must stay the same, or the cells would fall outside
    // the table.
    GrFigures->setItem(figureRows, 0, caption);
    GrFigures->setItem(figureRows, 1, Cell(Number("%.10g", scale.Value)));
  }

  QStringList names;
  for (const TParameterStatistics& p : s.Parameters) names << QString::fromStdString(p.Name);
  GrCorrelation->setRowCount(count);
  GrCorrelation->setColumnCount(count);
  GrCorrelation->setHorizontalHeaderLabels(names);
  GrCorrelation->setVerticalHeaderLabels(names);
  // The matrix is stored row after row: with three parameters, row 1 and column 2 are at 1 * 3 + 2
  // = 5. Every cell gets an item here, which ShadeCorrelation then uses without testing for null.
  for (int r = 0; r < count; ++r)
    for (int c = 0; c < count; ++c)
      GrCorrelation->setItem(
          r, c, Cell(Number("%.3f", s.Correlation[static_cast<std::size_t>(r * count + c)])));
  ShadeCorrelation();

  QStringList notes;
  for (const std::string& note : StatisticsNotes(s)) notes << QString::fromStdString(note);
  LaNotes->setText(notes.join(QLatin1Char('\n')));
  LaNotes->setVisible(!notes.isEmpty());
}

// Builds the whole view of a fit of several sets: first the shared parameters, overall figures and
// sharing test of a global fit, then one block for each set. It runs for a new fit and again when
// a changed width asks for another arrangement, so it must depend only on setsFit_ and the present
// width.
void TResultsPage::FillSets() {
  const TSetsFitSummary& fit = *setsFit_;
  // A new view each time: the number of sets and tables is the fit's. setWidget deletes the
  // old one with its tables.
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  // These members point into the old view, which setWidget deletes below. They are cleared before
  // anything is built, so a part the new fit does not have stays null or absent, and
  // SetsClipboardText skips it.
  GrShared = GrGlobalFigures = GrSharing = nullptr;
  LaSharingWords = nullptr;
  sideBySide_.clear();
  SetCaptions.clear();
  SetParameterTables.clear();
  SetFigureTables.clear();
  const auto add = [column](QWidget* w) { column->addWidget(w, 0, Qt::AlignLeft); };
  const bool global = fit.Mode == TSetFitMode::Global;
  if (global) {
    add(MakeTitle(QStringLiteral("Global fit of %1 data sets").arg(fit.Sets.size()), view));
    if (fit.Global && !fit.Shared.empty()) {
      add(new QLabel(QStringLiteral("Shared parameters"), view));
      GrShared = MakeParameterTable(view);
      FillParameterRows(GrShared, fit.Global->Parameters);
      add(GrShared);
    }
    // The figures over all rows and the test of sharing side by side: both are short. Each
    // is a widget of its own, which the row lays out by its least size in either direction.
    auto* figures = new QHBoxLayout;
    sideBySide_.push_back(figures);
    // Makes one titled box in the row of figures and returns its layout. The caller gets the box
    // back through parentWidget() and uses it as the parent of the tables and labels it adds.
    const auto part = [view, figures](const QString& title) {
      auto* box = new QWidget(view);
      auto* parts = new QVBoxLayout(box);
      parts->setContentsMargins(0, 0, 0, 0);
      parts->addWidget(new QLabel(title, box));
      figures->addWidget(box, 0, Qt::AlignTop | Qt::AlignLeft);
      return parts;
    };
    if (fit.Global) {
      QVBoxLayout* left = part(QStringLiteral("Goodness of fit over all rows"));
      GrGlobalFigures = MakeFigureTable(left->parentWidget());
      FillFigureRows(GrGlobalFigures, &*fit.Global, FitFigures(*fit.Global));
      left->addWidget(GrGlobalFigures);
    }
    if (fit.Comparison) {
      QVBoxLayout* right = part(QStringLiteral("Shared against separate values"));
      const TSetsComparison& c = *fit.Comparison;
      // A comparison that could not be made shows the reason for its refusal where the verdict
      // would stand, and no table of figures.
      if (c.Ok()) {
        GrSharing = MakeFigureTable(right->parentWidget());
        FillFigureRows(GrSharing, nullptr, SharingFigures(c));
        right->addWidget(GrSharing);
      }
      LaSharingWords = new QLabel(
          QString::fromStdString(c.Ok() ? "Verdict: " + c.Verdict + " (5 % level)." : c.Refusal),
          right->parentWidget());
      LaSharingWords->setTextFormat(Qt::PlainText);
      LaSharingWords->setWordWrap(true);
      right->addWidget(LaSharingWords);
    }
    figures->addStretch();
    column->addLayout(figures);
  }
  for (const TSetFit& set : fit.Sets) {
    column->addSpacing(8);
    QLabel* caption = MakeTitle(SetCaption(set), view);
    add(caption);
    SetCaptions.push_back(caption);
    auto* tables = new QHBoxLayout;
    sideBySide_.push_back(tables);
    // In a global fit the shared parameters are listed once, above; a set lists its own.
    std::vector<TParameterStatistics> own;
    // With parameters a, b and k, of which k is shared, each set of a global fit lists a and b
    // only. In a separate fit the mode alone lets every parameter through, whatever Shared holds.
    for (const TParameterStatistics& p : set.Statistics.Parameters)
      if (!global || std::find(fit.Shared.begin(), fit.Shared.end(), p.Name) == fit.Shared.end())
        own.push_back(p);
    QTableWidget* parameters = MakeParameterTable(view);
    FillParameterRows(parameters, own);
    tables->addWidget(parameters, 0, Qt::AlignTop);
    SetParameterTables.push_back(parameters);
    // A separate fit is a fit of its own, with its own figures.
    if (!global) {
      QTableWidget* figures = MakeFigureTable(view);
      FillFigureRows(figures, &set.Statistics, FitFigures(set.Statistics));
      tables->addWidget(figures, 0, Qt::AlignTop);
      SetFigureTables.push_back(figures);
    }
    // The stretch at the end keeps the tables at the left. ArrangeSets leaves such spacers out
    // when it adds up the widths.
    tables->addStretch();
    column->addLayout(tables);
    QStringList notes;
    for (const std::string& note : StatisticsNotes(set.Statistics)) notes << QString::fromStdString(note);
    if (!notes.isEmpty()) {
      auto* label = new QLabel(notes.join(QLatin1Char('\n')), view);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      column->addWidget(label);
    }
  }
  column->addStretch();
  // Sizes are fixed once all tables are filled and before the rows are arranged, because
  // ArrangeSets measures the tables by their size hints, which these fixed sizes determine.
  for (QTableWidget* table : view->findChildren<QTableWidget*>()) FitToContents(table);
  SetsArea->setWidget(view);
  // Comes after setWidget, since ArrangeSets takes the margins from the widget now in the area. If
  // the area has not been laid out yet, its width is provisional, and the later resize leads to
  // another build through eventFilter.
  ArrangeSets(true);
}

// Colours the cells that Fill has created. The colours are stored in the items and do not follow
// the palette by themselves, so this runs again on a palette change. Without statistics it returns
// at once, which also covers changes that arrive before the first fit.
void TResultsPage::ShadeCorrelation() {
  if (!stats_) return;
  // The shade is a mix of the palette's base and highlight colours, so it reads in a light
  // and in a dark palette; a strong correlation is drawn in the highlighted-text colour, in
  // bold on the full highlight.
  const QPalette& pal = palette();
  const QColor base = pal.color(QPalette::Base);
  const QColor highlight = pal.color(QPalette::Highlight);
  const int count = stats_->ParameterCount();
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < count; ++c) {
      QTableWidgetItem* item = GrCorrelation->item(r, c);
      const double value = stats_->Correlation[static_cast<std::size_t>(r * count + c)];
      // A missing correlation counts as 0 and keeps the base colour; the minimum guards against a
      // value that rounding has put slightly beyond 1.
      const double strength = std::isnan(value) ? 0.0 : std::min(1.0, std::abs(value));
      const bool strong = r != c && strength > StrongCorrelation;
      // An ordinary correlation of 0.5 gives a mix of 0.3, and the diagonal's 1 gives 0.6. The
      // factor leaves a visible gap to a strong pair, which gets the full highlight. The diagonal
      // never counts as strong, as a parameter always correlates fully with itself.
      const double mix = strong ? 1.0 : 0.6 * strength;
      const QColor shade = QColor::fromRgbF(
          static_cast<float>(base.redF() + (highlight.redF() - base.redF()) * mix),
          static_cast<float>(base.greenF() + (highlight.greenF() - base.greenF()) * mix),
          static_cast<float>(base.blueF() + (highlight.blueF() - base.blueF()) * mix));
      item->setBackground(shade);
      item->setForeground(strong ? pal.color(QPalette::HighlightedText)
                                 : pal.color(QPalette::Text));
      QFont font = GrCorrelation->font();
      font.setBold(strong);
      item->setFont(font);
      if (strong)
        item->setToolTip(QStringLiteral("|r| > 0.95: these two parameters are hard to tell apart"));
    }
  }
}

// Chooses for each row of tables whether they stand side by side or one below the other. It
// returns whether a row's present direction differs from the one that suits the width; only with
// apply set does it change anything. eventFilter uses the first form as a question, FillSets the
// second.
bool TResultsPage::ArrangeSets(bool apply) {
  if (!setsFit_) return false;
  // The room of the scroll area's viewport, less the view's margins.
  const QWidget* view = SetsArea->widget();
  const int room = SetsArea->viewport()->width() -
                   (view != nullptr ? view->contentsMargins().left() + view->layout()->contentsMargins().left() +
                                          view->layout()->contentsMargins().right()
                                    : 0);
  bool differs = false;
  for (QBoxLayout* row : sideBySide_) {
    int wanted = 0;
    for (int i = 0; i < row->count(); ++i) {
      QLayoutItem* item = row->itemAt(i);
      // Every table counts with one spacing, as the stretch follows the last. Widths of 300 and
      // 200 with a spacing of 6 want 512: they stand side by side in a room of 520 and one below
      // the other in 500.
      if (item->spacerItem() == nullptr) wanted += item->sizeHint().width() + row->spacing();
    }
    const QBoxLayout::Direction direction =
        wanted <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() == direction) continue;
    differs = true;
    if (apply) row->setDirection(direction);
  }
  return differs;
}

bool TResultsPage::eventFilter(QObject* watched, QEvent* event) {
  // The viewport has its width once it is shown and laid out, which the page's own resize
  // (also while it is hidden behind another page) does not tell.
  // A view laid out once keeps the places of its old direction when that changes, so it is
  // built again, after the resize (the rows take the direction while it is being built).
  if (watched == SetsArea->viewport() && event->type() == QEvent::Resize && ArrangeSets(false))
    QTimer::singleShot(0, this, [this] {
      // Asked again because several resizes can arrive before the timer fires: the first rebuild
      // settles the arrangement and the later calls find nothing to do. It also covers a fit of
      // several sets having been replaced meanwhile, since ArrangeSets then returns false and
      // FillSets is not reached. With this as the context, Qt drops the call if the page is gone.
      if (ArrangeSets(false)) FillSets();
    });
  return QWidget::eventFilter(watched, event);
}

// Switching between a light and a dark palette has to renew the stored cell colours, or text and
// background could end up with too little contrast.
void TResultsPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) ShadeCorrelation();
  QWidget::changeEvent(event);
}

// The page as text: tables and paragraphs separated by an empty line, with a line break at the
// end. The outlier text is included whenever a test was made, and its table only when it has rows.
// The list of minima is not part of it.
QString TResultsPage::ClipboardText() const {
  if (setsFit_) return SetsClipboardText();
  if (!stats_) return {};
  QStringList parts = {TableText(GrParameters), TableText(GrFigures), TableText(GrCorrelation)};
  if (!LaNotes->text().isEmpty()) parts << LaNotes->text();
  if (!LaDiagnostics->text().isEmpty()) parts << LaDiagnostics->text();
  if (outliers_) {
    parts << LaOutliers->text() + (outliers_->Outliers.empty() ? QString()
                                                               : QLatin1Char('\n') + TableText(GrOutliers));
  }
  return parts.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

// Follows the order on the page. Parts the fit does not have are null and skipped. SetCaptions and
// SetParameterTables always have one entry per set, while SetFigureTables is empty for a global
// fit, hence the test of its size.
QString TResultsPage::SetsClipboardText() const {
  QStringList parts;
  if (GrShared) parts << QStringLiteral("Shared parameters\n") + TableText(GrShared);
  if (GrGlobalFigures) parts << TableText(GrGlobalFigures);
  if (GrSharing) parts << TableText(GrSharing);
  if (LaSharingWords) parts << LaSharingWords->text();
  for (std::size_t k = 0; k < SetCaptions.size(); ++k) {
    QString part = SetCaptions[k]->text() + QLatin1Char('\n') + TableText(SetParameterTables[k]);
    if (k < SetFigureTables.size()) part += QStringLiteral("\n\n") + TableText(SetFigureTables[k]);
    parts << part;
  }
  return parts.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

// Stores the words of the residual tests for the fit shown. It belongs after ShowStatistics, which
// clears the diagnostics.
void TResultsPage::ShowDiagnostics(const TResidualDiagnostics& diagnostics) {
  diagnostics_ = diagnostics;
  ShowDiagnosticsText();
}

// Keeps the comparison and the names of A and B until the next fit replaces the statistics. The
// names line appears only when exactly two names are given.
void TResultsPage::ShowComparison(const TModelComparison& comparison,
                                  std::vector<std::string> names) {
  comparison_ = comparison;
  comparisonNames_ = std::move(names);
  ShowDiagnosticsText();
}

// Joins whatever is present into one label: the words of the tests, the count of failed Monte
// Carlo refits and the comparison. Each source sets its member and then calls this, so none
// overwrites the text of another. With nothing to say the label is hidden and takes no room.
void TResultsPage::ShowDiagnosticsText() {
  QStringList lines;
  for (const std::string* words : {&diagnostics_.NormalityWords, &diagnostics_.RunsWords,
                                   &diagnostics_.DependencyWords})
    if (!words->empty()) lines << QString::fromStdString(*words);
  if (monteCarlo_)
    lines << QStringLiteral("Monte Carlo: %1 of %2 refits failed.")
                 .arg(monteCarlo_->Failures)
                 .arg(monteCarlo_->Replicates);
  if (comparison_) {
    if (comparisonNames_.size() == 2)
      lines << QStringLiteral("Compared: A = %1, B = %2.")
                   .arg(QString::fromStdString(comparisonNames_[0]),
                        QString::fromStdString(comparisonNames_[1]));
    lines << QString::fromStdString(comparison_->AiccWords);
    if (!comparison_->FWords.empty()) lines << QString::fromStdString(comparison_->FWords);
  }
  LaDiagnostics->setText(lines.join(QLatin1Char('\n')));
  LaDiagnostics->setVisible(!lines.isEmpty());
}

void TResultsPage::BuProfileClick() {
  // The snapshot is held by this function for the whole calculation, so the work reads its table
  // and model rather than the page's controls. Without a source, a fit or current figures there is
  // nothing to profile.
  const std::optional<TFitSnapshot> fit = FitSource ? FitSource() : std::nullopt;
  if (!fit || !stats_ || stale_) return;
  std::optional<TProfileResult> result;
  const bool finished = RunWithProgress(
      this, QStringLiteral("Profiling the parameters\u2026"),
      [&](const TProgressReport& progress, const std::atomic<bool>& cancel) {
        TFormula model;
        // A model that does not compile leaves result empty, which the test after the run treats
        // like a cancelled one: the page keeps what it shows.
        if (!CompileFit(*fit, model)) return;
        TProfileOptions options;
        options.Cancel = &cancel;
        options.Progress = progress;
        result = ProfileIntervals(*fit->Table, model, fit->LossIndex, options);
      });
  // Only a complete result may replace the old intervals. An unfinished or cancelled one is
  // dropped without a message, while a refusal is explained in a box.
  if (!finished || !result || result->Cancelled) return;
  if (!result->Refusal.empty()) {
    QMessageBox::warning(this, QStringLiteral("Profile"), QString::fromStdString(result->Refusal));
    return;
  }
  profile_ = std::move(result);
  // Only the table needs building again, as a profile adds nothing to the diagnostics. Monte Carlo
  // columns from an earlier run stay, since both intervals belong to the same fit.
  Fill();
}

// Starts a run without asking for the kind of errors: normal ones are used.
void TResultsPage::BuMonteCarloClick() {
  RunMonteCarlo(TSimulatedErrors::Gaussian);
}

void TResultsPage::RunMonteCarlo(TSimulatedErrors errors) {
  const std::optional<TFitSnapshot> fit = FitSource ? FitSource() : std::nullopt;
  if (!fit || !stats_ || stale_) return;
  std::optional<TMonteCarloResult> result;
  // Read here, before the work starts, so that the work does not touch a control and the progress
  // text names the same number that is simulated.
  const int sets = SeMonteCarloSets->value();
  const bool finished = RunWithProgress(
      this, QStringLiteral("Refitting %1 simulated data sets\u2026").arg(sets),
      [&](const TProgressReport& progress, const std::atomic<bool>& cancel) {
        TFormula model;
        if (!CompileFit(*fit, model)) return;
        TMonteCarloOptions options;
        // The work follows the same pattern as in BuProfileClick: compile from the snapshot, pass
        // on cancellation and progress, and leave result empty on failure. The spin box's value
        // becomes the number of replicates.
        options.Replicates = sets;
        options.Errors = errors;
        options.Cancel = &cancel;
        options.Progress = progress;
        result = MonteCarloIntervals(*fit->Table, model, fit->LossIndex, options);
      });
  if (!finished || !result || result->Cancelled) return;
  if (!result->Refusal.empty()) {
    QMessageBox::warning(this, QStringLiteral("Monte Carlo"),
                         QString::fromStdString(result->Refusal));
    return;
  }
  monteCarlo_ = std::move(result);
  Fill();
  // Fill adds the two columns; this call adds the line about failed refits, which is kept with the
  // diagnostics and would otherwise not appear.
  ShowDiagnosticsText();
}

void TResultsPage::BuCompareClick() {
  const std::optional<TFitSnapshot> fit = FitSource ? FitSource() : std::nullopt;
  if (!fit || !stats_ || stale_) return;
  // OtherFits may be unset, which counts as no other document. The snapshots stay in this list
  // until the end, because the chosen one is used by reference.
  const std::vector<TFitSnapshot> others = OtherFits ? OtherFits() : std::vector<TFitSnapshot>{};
  if (others.empty()) {
    QMessageBox::information(this, QStringLiteral("Compare"),
                             QStringLiteral("Open a second document with the same data and "
                                            "fit its model to compare the two."));
    return;
  }
  // A document by its name and model: two new documents are both "Untitled".
  const auto label = [](const TFitSnapshot& fit) {
    // Both texts go into one arg call, so a percent sign followed by a digit in a document's name
    // is not taken for the place of the second.
    return QStringLiteral("%1: %2").arg(QString::fromStdString(fit.Name),
                                        QString::fromStdString(fit.Model));
  };
  QStringList names;
  for (const TFitSnapshot& other : others) names << label(other);
  bool ok = false;
  const QString chosen = QInputDialog::getItem(
      this, QStringLiteral("Compare"), QStringLiteral("Compare this fit (A) with (B):"), names, 0,
      false, &ok);
  if (!ok) return;
  // The dialog returns the chosen text, not its position, so the position is looked up in the list
  // it was offered from. That list is not editable, so the text is one of its entries, and names
  // and others have the same order.
  const TFitSnapshot& other = others[static_cast<std::size_t>(names.indexOf(chosen))];
  const QMessageBox::StandardButton nested = QMessageBox::question(
      this, QStringLiteral("Compare"),
      QStringLiteral("Is this model (A) a special case of %1 (B), B with some of its parameters "
                     "held? Then the F test compares them as well.")
          .arg(chosen),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
  // Yes and No both go on, No merely without the F test; only Cancel ends the command. No is the
  // default, so the F test needs a deliberate answer.
  if (nested == QMessageBox::Cancel) return;
  // Both models are compiled again from their snapshots and given their own fitted values. They
  // must outlive CompareFits, which receives their addresses.
  TFormula a, b;
  if (!CompileFit(*fit, a) || !CompileFit(other, b)) return;
  const TFitComparison c =
      CompareFits({"A", fit->Table.get(), &a, fit->LossIndex},
                  {"B", other.Table.get(), &b, other.LossIndex}, nested == QMessageBox::Yes);
  if (!c.Comparison.Ok()) {
    QMessageBox::warning(this, QStringLiteral("Compare"),
                         QString::fromStdString(c.Comparison.Refusal));
    return;
  }
  // The page takes the comparison before the box opens, so the result remains on the page after
  // the box is closed.
  ShowComparison(c.Comparison, {label(*fit).toStdString(), chosen.toStdString()});
  QString text = QStringLiteral("A: %1\nB: %2\n\nAICc: A %3, B %4\nAkaike weights: A %5, B %6\n")
                     .arg(label(*fit), chosen,
                          Number("%.6g", c.Comparison.AiccA), Number("%.6g", c.Comparison.AiccB),
                          Number("%.3g", c.Comparison.WeightA), Number("%.3g", c.Comparison.WeightB));
  // F and p are added only for nested models; for others the box gives AICc and the Akaike weights
  // alone.
  if (c.Comparison.Nested)
    text += QStringLiteral("F = %1, p = %2\n").arg(Number("%.4g", c.Comparison.F),
                                                    Number("%.3g", c.Comparison.P));
  text += QLatin1Char('\n') + QString::fromStdString(c.Comparison.AiccWords);
  if (!c.Comparison.FWords.empty()) text += QLatin1Char('\n') + QString::fromStdString(c.Comparison.FWords);
  QMessageBox::information(this, QStringLiteral("Compare"), text);
}

void TResultsPage::BuCopyClick() {
  if (stats_) QApplication::clipboard()->setText(ClipboardText());
}

}  // namespace sa
