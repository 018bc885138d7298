// The "Objective Function" page of a document window: the model, the choices of loss,
// method and schedule, the dialogs, and the control and progress display of one run.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "engine/run/FitRun.h"
#include "engine/sets/SetsFit.h"
#include "ui/DocumentHost.h"

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace sa {

// Calculate runs a table of one set as one TFitRun, and a table of several sets as one
// TSetsFit in the mode the table holds; both report to this page.
class TObjectivePage : public QWidget, public IRunReceiver, public ISetsFitReceiver {
  Q_OBJECT
 public:
  TObjectivePage(IDocumentHost& host, QWidget* parent = nullptr);
  ~TObjectivePage() override;

  // The model memo's text and its own modified flag.
  QString ModelText() const;
  void SetModelText(const QString& text);
  bool ModelTextModified() const;
  void SetModelTextModified(bool modified);

  int LossIndex() const;  // -1 when the list has no selection
  int MethodIndex() const;
  int ScheduleIndex() const;
  // After a load: each index taken when within its list, else 0, followed by what the
  // list's change handler does.
  void ApplyIndexes(int lossIndex, int methodIndex, int scheduleIndex);

  // Ends any run (serving its reports while waiting) and discards its thread object.
  void StopRun();
  bool Running() const;                // a run is working (not yet ended)
  TFitRun* Run() const;  // the current or last finished run of one set, or nullptr
  // The current or last finished fit of several sets, or nullptr.
  TSetsFit* SetsRun() const;
  // Runs read while the working run (of one set or of several) leaves the table whole; at
  // once when none works.
  void WithRunStateLocked(const std::function<void()>& read);

  // Running: the editing controls, the lists and the grid disabled, Stop enabled, the run
  // indicator shown. Idle: the reverse, with "Loss &Function" only for "User defined" and the
  // schedule list only for the annealing methods. The step-factor slider is not touched.
  void SetRunState(bool running);

  // The run's reports, in the main thread.
  void RunProgress(const TProgress& progress) override;
  // The labels take the run's last values, before the end report shows its count.
  void RunEnding(const TProgress& last) override;
  void EndOfRun(TFormula& model, bool success) override;
  // The reports of a fit of several sets: the progress of a global run, or of each separate
  // fit as it comes, in the labels; at its end the end box, the results and the idle state,
  // as EndOfRun gives them for one set.
  void SetsFitProgress(int set, const TProgress& progress) override;
  void SetsFitEnded(const TSetsFitSummary& summary) override;

  // The limits every run of this page is created with (tests set a step limit).
  void SetRunLimits(const TRunLimits& limits) { runLimits_ = limits; }

  // The handlers of the page's controls.
  void BuInitClick();
  void BuParamsClick();
  void BuCalcClick();
  void BuStopThreadClick();
  void BuUsrDefFormClick();
  // "Choose Model...": the library dialog; OK makes its model the document's as one step.
  void BuChooseModelClick();
  // "Guess Start Values": the start values of the memo's library model computed again for
  // the present data, as one step. Enabled while the memo holds a library model.
  void BuGuessStartClick();
  // Exchanges the memo's text and modified flag and the table's start values and limits
  // with state's (what a step of the model's history does).
  void ExchangeModel(models::TModelState& state, bool& modelTextModified);
  void RGOptMethodeClick();
  void CbLossFuncFormChange();
  void CbAnnRateFormChange();
  void TbRChange();

  // The controls, named as the form names them.
  QLabel* Label1 = nullptr;
  QPlainTextEdit* MeSugFunc = nullptr;
  QPushButton* BuInit = nullptr;
  QPushButton* BuParams = nullptr;
  QPushButton* BuCalc = nullptr;
  QPushButton* BuStopThread = nullptr;
  QPushButton* BuChooseModel = nullptr;
  QPushButton* BuGuessStart = nullptr;
  QGroupBox* RGOptMethode = nullptr;
  QButtonGroup* MethodButtons = nullptr;  // one radio button per method, id = method index
  QGroupBox* GroupBoxLossfunction = nullptr;
  QComboBox* CbLossFuncForm = nullptr;
  QPushButton* BuUsrDefForm = nullptr;
  // "Detect outliers" and its false discovery rate Q in percent: a run then tests the rows
  // first and fits those it does not find to be outliers.
  QCheckBox* CbDetectOutliers = nullptr;
  QDoubleSpinBox* SeOutlierQ = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QComboBox* CbAnnRateForm = nullptr;
  QLabel* EqImage = nullptr;
  QSlider* TbR = nullptr;
  QLabel* LaStepFactorCaption = nullptr;  // "Step factor", above the slider
  QLabel* LaStepFactor = nullptr;         // the slider's position, below it
  QLabel* LaStep = nullptr;
  QLabel* LaCq = nullptr;
  QLabel* LaAlpha = nullptr;
  QLabel* LaAlphaCaption = nullptr;  // "Alpha:", or "Trust region:" for Levenberg-Marquardt
  QLabel* LaSterror = nullptr;
  QLabel* LaCurrCoef = nullptr;
  QLabel* ImageRun = nullptr;
  QLabel* ImageStop = nullptr;

 private:
  void BuildControls();
  // The page's part of SetRunState.
  void ApplyRunState(bool running);
  // What the three choices' handlers do besides marking the document changed.
  void ApplyMethodRule();
  void ApplyLossRule();
  void ShowSchedulePicture();
  // Calculate's fit of a table of several sets.
  void StartSetsFit(TData& table, int sets);
  // What Calculate runs: the page's choices, the document's settings and the page's limits.
  TRunRequest RunRequest(const TData& table) const;
  // Compiles the memo into the model; false (the compile message shown) when it fails.
  bool CompileModel(bool showError);
  static void ShowValue(QLabel* label, double value);
  // The document's new model through its history, or directly when it keeps none.
  void ChangeModel(models::TModelState state, const QString& text);
  // The library model of the memo's text over the first variable, or nullptr.
  const models::TLibraryModel* MemoLibraryModel() const;
  void UpdateGuessButton();

  IDocumentHost& host_;
  std::unique_ptr<TFitRun> run_;
  std::unique_ptr<TSetsFit> setsRun_;  // at most one of run_ and setsRun_ is set
  TRunLimits runLimits_;
  // The rows' marks when a run that tests for outliers started: its change of them becomes
  // one undo step at its end. Empty for a run that does not test.
  std::vector<TRowMark> marksBefore_;
  bool running_ = false;
  bool destroying_ = false;  // the page is being destroyed: reports change nothing
};

}  // namespace sa
