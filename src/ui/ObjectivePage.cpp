#include "ui/ObjectivePage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/Messages.h"
#include "base/NumberText.h"
#include "engine/context/RunContext.h"
#include "engine/settings/RunSettings.h"
#include "ui/EquationPictures.h"
#include "ui/FmInitSimAnnealingVars.h"
#include "ui/FmParam.h"
#include "ui/FormUserLossFunc.h"
#include "ui/ModelLibraryDialog.h"

// Resources of a static library are registered only when something asks for them.
static void InitPageResources() {
  Q_INIT_RESOURCE(pages);
}

namespace sa {
namespace {

constexpr int MemoHelpContext = 80;
constexpr int ScheduleHelpContext = 90;
constexpr int LossHelpContext = 100;

// Progress values at or below this are shown in red: they are about to reach zero.
constexpr double SmallValueLimit = 0.0009;

std::string MemoToFormula(const QPlainTextEdit* memo) {
  return memo->toPlainText().toStdString();
}

}  // namespace

TObjectivePage::TObjectivePage(IDocumentHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  InitPageResources();
  BuildControls();
  // The document may still be building its other parts: only the page's own controls.
  ApplyRunState(false);
  // The choices' rules apply from the start; a new document still counts as unchanged.
  ApplyMethodRule();
  ApplyLossRule();
  ShowSchedulePicture();
}

TObjectivePage::~TObjectivePage() {
  // The window is going away: end the run without letting its last reports reach
  // controls and a document that are being destroyed.
  if (run_) {
    destroying_ = true;
    run_->Terminate();
    run_->WaitFor();
    run_.reset();
  }
  if (setsRun_) {
    destroying_ = true;
    setsRun_->Terminate();
    setsRun_->WaitFor();
    setsRun_.reset();
  }
}

void TObjectivePage::BuildControls() {
  Label1 = new QLabel(QStringLiteral("Suggested function model y(x)="), this);
  MeSugFunc = new QPlainTextEdit(this);
  MeSugFunc->setObjectName(QStringLiteral("MeSugFunc"));
  MeSugFunc->setProperty(HelpContextProperty, MemoHelpContext);
  MeSugFunc->setTabChangesFocus(true);
  MeSugFunc->setMinimumHeight(64);
  Label1->setBuddy(MeSugFunc);

  BuInit = new QPushButton(QStringLiteral("&Initialization"), this);
  BuParams = new QPushButton(QStringLiteral("&Parameters"), this);
  BuCalc = new QPushButton(QStringLiteral("&Calculate"), this);
  BuStopThread = new QPushButton(QStringLiteral("&Stop"), this);
  BuStopThread->setEnabled(false);
  BuChooseModel = new QPushButton(QStringLiteral("Choose Mo&del\u2026"), this);
  BuGuessStart = new QPushButton(QStringLiteral("&Guess Start Values"), this);

  RGOptMethode = new QGroupBox(QStringLiteral("Optimization &Methodes"), this);
  MethodButtons = new QButtonGroup(this);
  auto* methodLayout = new QGridLayout(RGOptMethode);
  for (int m = 0; m < MethodCount; ++m) {
    auto* button = new QRadioButton(QString::fromUtf8(MethodRows[m].Caption), RGOptMethode);
    MethodButtons->addButton(button, m);
    // Two columns, filled column by column as a radio group of two columns is.
    const int rows = (MethodCount + 1) / 2;
    methodLayout->addWidget(button, m % rows, m / rows);
  }
  MethodButtons->button(0)->setChecked(true);

  GroupBoxLossfunction = new QGroupBox(QStringLiteral("&loss function formula"), this);
  CbLossFuncForm = new QComboBox(GroupBoxLossfunction);
  for (const TLossRow& loss : LossRows) CbLossFuncForm->addItem(QString::fromUtf8(loss.Caption));
  CbLossFuncForm->setCurrentIndex(0);
  CbLossFuncForm->setProperty(HelpContextProperty, LossHelpContext);
  BuUsrDefForm = new QPushButton(QStringLiteral("Loss &Function"), GroupBoxLossfunction);
  BuUsrDefForm->setEnabled(false);
  // The list is as wide as its longest item, so the chosen one is never cut.
  CbLossFuncForm->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CbDetectOutliers = new QCheckBox(QStringLiteral("Detect &outliers"), GroupBoxLossfunction);
  CbDetectOutliers->setToolTip(QStringLiteral(
      "Before the fit, a robust fit (Cauchy loss) and a test of each row's residual; the rows "
      "found are marked \"outlier\" and left out of the fit. Rows excluded by hand stay out."));
  SeOutlierQ = new QDoubleSpinBox(GroupBoxLossfunction);
  // '.' as the decimal point, as everywhere in the program.
  SeOutlierQ->setLocale(QLocale::c());
  SeOutlierQ->setDecimals(2);
  SeOutlierQ->setRange(0.01, 49.99);
  SeOutlierQ->setSingleStep(0.5);
  SeOutlierQ->setValue(TOutlierOptions{}.Q);
  SeOutlierQ->setPrefix(QStringLiteral("Q = "));
  SeOutlierQ->setSuffix(QStringLiteral(" %"));
  SeOutlierQ->setToolTip(QStringLiteral(
      "The false discovery rate: the share of the rows reported as outliers that may be "
      "expected to be none"));
  SeOutlierQ->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{CbDetectOutliers, SeOutlierQ})
    w->setProperty(HelpContextProperty, LossHelpContext);
  auto* lossLayout = new QGridLayout(GroupBoxLossfunction);
  lossLayout->addWidget(CbLossFuncForm, 0, 0, 1, 2);
  lossLayout->addWidget(BuUsrDefForm, 0, 2);
  lossLayout->addWidget(CbDetectOutliers, 1, 0);
  lossLayout->addWidget(SeOutlierQ, 1, 1, Qt::AlignLeft);
  lossLayout->setColumnStretch(1, 1);

  GroupBox2 = new QGroupBox(QStringLiteral("&Annealing rates formula"), this);
  CbAnnRateForm = new QComboBox(GroupBox2);
  for (const char* caption : ScheduleCaptions) CbAnnRateForm->addItem(QString::fromUtf8(caption));
  CbAnnRateForm->setCurrentIndex(0);
  CbAnnRateForm->setProperty(HelpContextProperty, ScheduleHelpContext);
  EqImage = new QLabel(GroupBox2);
  EqImage->setFixedSize(188, 50);
  EqImage->setAlignment(Qt::AlignCenter);
  EqImage->setAttribute(Qt::WA_TranslucentBackground);
  CbAnnRateForm->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The picture under the list, inside the frame, so the two never share a cramped row.
  auto* rateLayout = new QVBoxLayout(GroupBox2);
  rateLayout->addWidget(CbAnnRateForm);
  rateLayout->addWidget(EqImage, 0, Qt::AlignRight);

  TbR = new QSlider(Qt::Vertical, this);
  TbR->setRange(MinStepFactor, MaxStepFactor);
  TbR->setValue(MinStepFactor);
  TbR->setPageStep(10);
  TbR->setTickPosition(QSlider::NoTicks);
  TbR->setToolTip(QStringLiteral("Step factor of the annealing methods"));
  LaStepFactorCaption = new QLabel(QStringLiteral("Step factor"), this);
  LaStepFactorCaption->setBuddy(TbR);
  LaStepFactor = new QLabel(QString::number(TbR->value()), this);
  LaStepFactor->setAlignment(Qt::AlignHCenter);

  auto makeValue = [this] {
    auto* label = new QLabel(QStringLiteral("0"), this);
    // Room for the widest value the 9-digit format writes.
    label->setMinimumWidth(
        label->fontMetrics().horizontalAdvance(QString::fromLatin1(WidestFloatText)));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  LaStep = makeValue();
  LaCq = makeValue();
  LaAlpha = makeValue();
  LaSterror = makeValue();
  LaCurrCoef = makeValue();
  LaSterror->setToolTip(QStringLiteral(
      "The root mean square of the residuals, sqrt(SSQ / N), of the point being evaluated: not "
      "the standard error of a parameter (those are on the Results page after a run)"));

  ImageRun = new QLabel(this);
  ImageRun->setFixedSize(13, 13);
  ImageRun->setPixmap(QPixmap(QStringLiteral(":/pages/icons/run.svg")));
  ImageRun->setToolTip(QStringLiteral("A run is working"));
  ImageStop = new QLabel(this);
  ImageStop->setFixedSize(13, 13);
  ImageStop->setPixmap(QPixmap(QStringLiteral(":/pages/icons/stop.svg")));
  ImageStop->setToolTip(QStringLiteral("No run is working"));

  // Progress: the indicator (both pictures in one cell, the stop picture on top), the five
  // values and the step-factor slider beside them.
  auto* progress = new QGroupBox(this);
  auto* progressGrid = new QGridLayout(progress);
  progressGrid->addWidget(ImageRun, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  progressGrid->addWidget(ImageStop, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  ImageStop->raise();
  const std::array<std::pair<QString, QLabel*>, 5> rows = {{
      {QStringLiteral("At step:"), LaStep},
      {QStringLiteral("Loss func:"), LaCq},
      {QStringLiteral("Alpha:"), LaAlpha},
      {QStringLiteral("Stand. err:"), LaSterror},
      {QStringLiteral("R\u00B2:"), LaCurrCoef},
  }};
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    auto* caption = new QLabel(rows[i].first, progress);
    caption->setTextFormat(Qt::PlainText);
    caption->setToolTip(rows[i].second->toolTip());
    if (rows[i].second == LaAlpha) LaAlphaCaption = caption;
    progressGrid->addWidget(caption, i + 1, 0);
    rows[i].second->setParent(progress);
    progressGrid->addWidget(rows[i].second, i + 1, 1);
  }
  // The slider with its caption above and its position below, the minimum at the bottom.
  auto* stepFactor = new QVBoxLayout;
  stepFactor->addWidget(LaStepFactorCaption, 0, Qt::AlignHCenter);
  stepFactor->addWidget(TbR, 1, Qt::AlignHCenter);
  stepFactor->addWidget(LaStepFactor, 0, Qt::AlignHCenter);
  for (QWidget* w : std::initializer_list<QWidget*>{LaStepFactorCaption, TbR, LaStepFactor})
    w->setParent(progress);
  progressGrid->addLayout(stepFactor, 0, 2, 6, 1);
  progressGrid->setColumnStretch(1, 1);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BuInit);
  buttons->addWidget(BuParams);
  buttons->addWidget(BuChooseModel);
  buttons->addWidget(BuGuessStart);
  buttons->addSpacing(8);
  buttons->addWidget(BuCalc);
  buttons->addWidget(BuStopThread);
  buttons->addStretch(1);

  // The method group and the loss list span the page, so the two method columns and the
  // list are wide enough for every caption; the progress box stands beside the schedule.
  // The whole scrolls when the window is lower than its content, so nothing is ever cut or
  // squeezed.
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->addWidget(Label1, 0, 0, 1, 2);
  grid->addWidget(MeSugFunc, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(RGOptMethode, 2, 0, 1, 2);
  grid->addWidget(GroupBoxLossfunction, 3, 0, 1, 2);
  grid->addWidget(GroupBox2, 4, 0);
  grid->addWidget(progress, 4, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  auto* pageLayout = new QVBoxLayout(this);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(scroll);

  connect(BuInit, &QPushButton::clicked, this, &TObjectivePage::BuInitClick);
  connect(BuParams, &QPushButton::clicked, this, &TObjectivePage::BuParamsClick);
  connect(BuCalc, &QPushButton::clicked, this, &TObjectivePage::BuCalcClick);
  connect(BuStopThread, &QPushButton::clicked, this, &TObjectivePage::BuStopThreadClick);
  connect(BuUsrDefForm, &QPushButton::clicked, this, &TObjectivePage::BuUsrDefFormClick);
  connect(CbDetectOutliers, &QCheckBox::toggled, SeOutlierQ, &QWidget::setEnabled);
  connect(BuChooseModel, &QPushButton::clicked, this, &TObjectivePage::BuChooseModelClick);
  connect(BuGuessStart, &QPushButton::clicked, this, &TObjectivePage::BuGuessStartClick);
  connect(MeSugFunc, &QPlainTextEdit::textChanged, this, &TObjectivePage::UpdateGuessButton);
  // Only a real change of a choice runs its handler (and marks the document); running it
  // once more after a load's own call changes nothing.
  connect(MethodButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) RGOptMethodeClick();
  });
  connect(CbLossFuncForm, &QComboBox::currentIndexChanged, this,
          [this] { CbLossFuncFormChange(); });
  connect(CbAnnRateForm, &QComboBox::currentIndexChanged, this, [this] { CbAnnRateFormChange(); });
  connect(TbR, &QSlider::valueChanged, this, [this] {
    LaStepFactor->setNum(TbR->value());
    TbRChange();
  });
}

QString TObjectivePage::ModelText() const {
  return MeSugFunc->toPlainText();
}

void TObjectivePage::SetModelText(const QString& text) {
  // The document stores lines joined by CR LF; the memo keeps plain line feeds.
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  MeSugFunc->setPlainText(lines);
}

bool TObjectivePage::ModelTextModified() const {
  return MeSugFunc->document()->isModified();
}

void TObjectivePage::SetModelTextModified(bool modified) {
  MeSugFunc->document()->setModified(modified);
}

int TObjectivePage::LossIndex() const {
  return CbLossFuncForm->currentIndex();
}

int TObjectivePage::MethodIndex() const {
  return std::max(0, MethodButtons->checkedId());
}

int TObjectivePage::ScheduleIndex() const {
  return CbAnnRateForm->currentIndex();
}

void TObjectivePage::ApplyIndexes(int lossIndex, int methodIndex, int scheduleIndex) {
  CbLossFuncForm->setCurrentIndex(lossIndex >= 0 && lossIndex < LossCount ? lossIndex : 0);
  CbLossFuncFormChange();
  MethodButtons->button(methodIndex >= 0 && methodIndex < MethodCount ? methodIndex : 0)
      ->setChecked(true);
  RGOptMethodeClick();
  CbAnnRateForm->setCurrentIndex(scheduleIndex >= 0 && scheduleIndex < ScheduleCount ? scheduleIndex
                                                                                     : 0);
  CbAnnRateFormChange();
}

void TObjectivePage::StopRun() {
  if (!run_ && !setsRun_) return;
  // Serves the run's reports meanwhile: its end report (and on success the information
  // box and the results) happens inside this wait.
  if (run_) {
    run_->Terminate();
    run_->WaitFor();
    run_.reset();
  }
  if (setsRun_) {
    setsRun_->Terminate();
    setsRun_->WaitFor();
    setsRun_.reset();
  }
  SetRunState(false);
}

bool TObjectivePage::Running() const {
  return (run_ || setsRun_) && running_;
}

TFitRun* TObjectivePage::Run() const {
  return run_.get();
}

TSetsFit* TObjectivePage::SetsRun() const {
  return setsRun_.get();
}

void TObjectivePage::WithRunStateLocked(const std::function<void()>& read) {
  if (!Running()) {
    read();
  } else if (run_) {
    run_->WithStateLocked(read);
  } else {
    setsRun_->WithStateLocked(read);
  }
}

void TObjectivePage::SetRunState(bool running) {
  ApplyRunState(running);
  host_.SetGridEnabled(!running);
}

void TObjectivePage::ApplyRunState(bool running) {
  running_ = running;
  const bool idle = !running;
  // A control this change disables may hold the focus (a method chosen by its access key,
  // Calculate pressed). Qt would hand it along the main window's chain into another
  // document, or drop it, and the window activated again after the end-of-run box would then
  // bring the first document forward. The focus goes first to the button that stays
  // enabled: Stop while the run works, Calculate after it.
  QWidget* focus = window()->focusWidget();
  const auto holdsFocus = [focus](const QWidget* w) {
    return focus != nullptr && (focus == w || w->isAncestorOf(focus));
  };
  bool handOver = false;
  if (running) {
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             MeSugFunc, BuInit, BuParams, RGOptMethode, BuCalc, CbLossFuncForm, BuUsrDefForm,
             CbAnnRateForm})
      handOver = handOver || holdsFocus(w);
  } else {
    handOver = holdsFocus(BuStopThread);
  }
  QPushButton* keeper = running ? BuStopThread : BuCalc;
  keeper->setEnabled(true);
  if (handOver) keeper->setFocus(Qt::OtherFocusReason);
  for (QWidget* w : std::initializer_list<QWidget*>{MeSugFunc, BuInit, BuParams, RGOptMethode,
                                                    BuCalc, CbLossFuncForm, BuChooseModel,
                                                    CbDetectOutliers})
    w->setEnabled(idle);
  SeOutlierQ->setEnabled(idle && CbDetectOutliers->isChecked());
  UpdateGuessButton();
  BuUsrDefForm->setEnabled(idle && LossIndex() == LossUserDefined);
  BuStopThread->setEnabled(running);
  CbAnnRateForm->setEnabled(idle && IsAnnealingMethod(MethodIndex()));
  ImageRun->setVisible(running);
  ImageStop->setVisible(idle);
}

bool TObjectivePage::CompileModel(bool showError) {
  TFormula& model = host_.ModelFormula();
  if (model.Compile(MemoToFormula(MeSugFunc))) return true;
  if (showError) ShowError(model.ErrorText());
  return false;
}

void TObjectivePage::BuInitClick() {
  TData* table = host_.DataTable();
  if (!table || !CompileModel(true)) return;
  const int method = MethodIndex();
  if (UsesTemperaturePerParameter(method))
    table->ResizeTi(CountParameters(*table, host_.ModelFormula()));
  EditAnnealStart(host_, method, host_.AnnealStart(), window());
}

void TObjectivePage::BuParamsClick() {
  TData* table = host_.DataTable();
  if (!table) return;
  TFormula& model = host_.ModelFormula();
  TFormula& loss = host_.LossFormula();
  if (!model.Compile(MemoToFormula(MeSugFunc)) || !loss.Compile(table->LossFormula)) {
    ShowError(!model.ErrorText().empty() ? model.ErrorText() : loss.ErrorText());
    return;
  }
  LastParamsToFormula(*table, model);
  EditMethodParameters(host_, model, MethodIndex(), LossIndex(), window());
  FormulaToLastParams(*table, model);
}

void TObjectivePage::BuCalcClick() {
  TData* table = host_.DataTable();
  if (!table) return;
  StopRun();
  const int lossIndex = LossIndex();
  if (lossIndex < 0 || lossIndex >= LossCount) {
    ShowError("Not yet programed");
    return;
  }
  if (!CompileModel(true)) return;
  if (const int sets = SetCount(*table); sets > 1) {
    StartSetsFit(*table, sets);
    return;
  }
  // The loss formula goes in the state of its last compilation (load, "&Parameters" or
  // "Loss &Function"): Calculate does not compile it.
  marksBefore_.clear();
  if (CbDetectOutliers->isChecked())
    for (const TDataRec& row : table->Rows) marksBefore_.push_back(row.Mark);
  run_ = std::make_unique<TFitRun>(RunRequest(*table), *this, *table, host_.ModelFormula(),
                                         host_.LossFormula());
  if (!run_->Started()) {
    run_.reset();
    return;
  }
  SetRunState(true);
  host_.SetModified(true);
}

void TObjectivePage::StartSetsFit(TData& table, int sets) {
  // The outlier test fits all its rows as one curve and marks the rows of the table it
  // was given: over several sets it would mix them, or mark copies of their rows.
  if (CbDetectOutliers->isChecked()) {
    ShowError("Detect outliers tests the rows of one data set, and this table holds " +
              std::to_string(sets) + ": clear Detect outliers to fit the sets");
    return;
  }
  const TRunRequest request = RunRequest(table);
  // Refused once here rather than once by each set's run.
  if (const std::string refusal = request.Validate(); !refusal.empty()) {
    ShowError(refusal);
    return;
  }
  marksBefore_.clear();
  setsRun_ = std::make_unique<TSetsFit>(request, *this, table, host_.ModelFormula(),
                                        host_.LossFormula());
  // Runs that could not start have ended the fit inside its constructor.
  if (setsRun_->Finished()) {
    setsRun_.reset();
    return;
  }
  SetRunState(true);
  host_.SetModified(true);
}

TRunRequest TObjectivePage::RunRequest(const TData& table) const {
  TRunRequest request;
  request.Method = MethodIndex();
  request.Loss = LossIndex();
  request.Schedule = ScheduleIndex();
  request.Settings.AnnealStart = host_.AnnealStart();
  request.Settings.StepFactor = TbR->value();
  request.Settings.ReadTable(table);
  request.Limits = runLimits_;
  if (CbDetectOutliers->isChecked()) request.Outliers = TOutlierOptions{.Q = SeOutlierQ->value()};
  return request;
}

void TObjectivePage::BuStopThreadClick() {
  StopRun();
}

void TObjectivePage::BuUsrDefFormClick() {
  TData* table = host_.DataTable();
  if (!table) return;
  // A model that does not compile has no names, which the loss-formula check then sees.
  CompileModel(false);
  EditUserLossFormula(host_, host_.ModelFormula(), table->LossFormula, window());
  host_.LossFormula().Compile(table->LossFormula);
}

void TObjectivePage::ApplyMethodRule() {
  const int method = MethodButtons->checkedId();
  const bool annealing = IsAnnealingMethod(method);
  BuInit->setEnabled(annealing);
  for (QWidget* w : std::initializer_list<QWidget*>{TbR, LaStepFactorCaption, LaStepFactor})
    w->setEnabled(annealing);
  CbAnnRateForm->setEnabled(annealing);
  // The third figure is the temperature or the line step, the trust region's radius, or
  // the chains of a global search that have ended, as the method's row names it.
  const TMethodRow* row = FindMethodRow(method);
  LaAlphaCaption->setText(QString::fromUtf8(row != nullptr ? row->ProgressCaption
                                                           : MethodRows.front().ProgressCaption));
}

void TObjectivePage::RGOptMethodeClick() {
  ApplyMethodRule();
  host_.SetModified(true);
  // Before the first choice the group has no topic of its own and the window's applies.
  if (const TMethodRow* row = FindMethodRow(MethodButtons->checkedId())) {
    RGOptMethode->setProperty(HelpContextProperty, row->HelpTopic);
    for (QAbstractButton* button : MethodButtons->buttons())
      button->setProperty(HelpContextProperty, row->HelpTopic);
  }
}

void TObjectivePage::ApplyLossRule() {
  BuUsrDefForm->setEnabled(LossIndex() == LossUserDefined);
}

void TObjectivePage::CbLossFuncFormChange() {
  ApplyLossRule();
  host_.SetModified(true);
}

void TObjectivePage::ShowSchedulePicture() {
  EqImage->clear();
  const int index = ScheduleIndex();
  if (index >= 0 && index < ScheduleCount)
    EqImage->setPixmap(QPixmap::fromImage(ImageEquationList()[index]));
}

void TObjectivePage::CbAnnRateFormChange() {
  ShowSchedulePicture();
  host_.SetModified(true);
}

void TObjectivePage::TbRChange() {
  // Between runs the position is only read by the next Calculate.
  if (run_ && !run_->Idle()) run_->SetStepFactor(TbR->value());
}

void TObjectivePage::ShowValue(QLabel* label, double value) {
  label->setText(QString::fromStdString(FloatToText(value)));
  // A value that is not a number compares false and so shows in red.
  const QColor colour = value > SmallValueLimit ? QColor(Qt::black) : QColor(Qt::red);
  QPalette palette = label->palette();
  if (palette.color(QPalette::WindowText) != colour) {
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
  }
  label->repaint();
}

void TObjectivePage::RunProgress(const TProgress& progress) {
  if (destroying_) return;
  LaStep->setText(QString::number(static_cast<long long>(progress.Step) + 1));
  LaStep->repaint();
  ShowValue(LaCq, progress.LossValue);
  ShowValue(LaAlpha, progress.Shown());
  ShowValue(LaSterror, progress.StdErr);
  ShowValue(LaCurrCoef, progress.RSquared);
}

void TObjectivePage::RunEnding(const TProgress& last) {
  RunProgress(last);
}

void TObjectivePage::EndOfRun(TFormula& model, bool success) {
  if (destroying_) return;
  // The test's marks stand whether or not the fit after it succeeded.
  if (!marksBefore_.empty()) host_.RecordMarks(marksBefore_, QStringLiteral("Detect Outliers"));
  marksBefore_.clear();
  if (success) {
    // The statistics first: the graph draws its bands from them.
    if (run_) {
      const TRunSummary& summary = run_->Summary();
      if (summary.Statistics) host_.ShowFitStatistics(*summary.Statistics, summary.RobustScale);
      host_.ShowMinima(summary.Minima);
      host_.ShowOutliers(summary.Outliers);
    }
    host_.ShowResultColumns(model);
    host_.DrawGraph(model);
  }
  SetRunState(false);
}

void TObjectivePage::SetsFitProgress(int set, const TProgress& progress) {
  // After a global run its separate fits for the test of sharing report too; the labels
  // keep the global run's figures, which are those of the result.
  if (set >= 0 && setsRun_ && setsRun_->Summary().Mode == TSetFitMode::Global) return;
  RunProgress(progress);
}

void TObjectivePage::SetsFitEnded(const TSetsFitSummary& summary) {
  if (destroying_) return;
  // As a run of one set: the box, then the results of the values written back.
  if (summary.Success) {
    ShowInfo(SetsEndOfRunText(summary));
    // The document's formula holds the values the table now starts from (the shared ones
    // of a global fit); the fit itself ran on copies.
    if (TData* table = host_.DataTable()) LastParamsToFormula(*table, host_.ModelFormula());
    host_.ShowSetsFit(summary);
    host_.DrawGraph(host_.ModelFormula());
  } else if (summary.Mode == TSetFitMode::Separate) {
    // Stop between the sets of a fit that takes them one after the other: the sets done
    // have their values, which no figures then show; the rest were never started.
    const auto fitted = std::count_if(summary.Sets.begin(), summary.Sets.end(),
                                      [](const TSetFit& set) { return set.Run.Success; });
    const bool unstarted = std::any_of(summary.Sets.begin(), summary.Sets.end(),
                                       [](const TSetFit& set) { return !set.Run.Started; });
    if (unstarted)
      ShowInfo("Stopped after " + std::to_string(fitted) + " of the " +
               std::to_string(summary.Sets.size()) +
               " data sets: those have their fitted values, the others kept theirs");
  }
  SetRunState(false);
}

const models::TLibraryModel* TObjectivePage::MemoLibraryModel() const {
  const TData* table = host_.DataTable();
  if (!table || table->VarNames.empty()) return nullptr;
  return models::LibraryModelOf(ModelText().toStdString(), table->VarNames.front());
}

void TObjectivePage::UpdateGuessButton() {
  BuGuessStart->setEnabled(!running_ && MemoLibraryModel() != nullptr);
}

void TObjectivePage::BuChooseModelClick() {
  TData* table = host_.DataTable();
  if (!table || Running()) return;
  TModelLibraryDialog dialog(*table, UsesWeights(LossIndex()), ModelText(), window());
  if (dialog.exec() != QDialog::Accepted) return;
  ChangeModel(dialog.Choice(), QStringLiteral("Choose Model"));
}

void TObjectivePage::BuGuessStartClick() {
  TData* table = host_.DataTable();
  const models::TLibraryModel* model = MemoLibraryModel();
  if (!table || !model || Running()) return;
  const models::TStartGuess guess =
      models::GuessStartValues(*model, *table, UsesWeights(LossIndex()));
  if (!guess.Refusal.empty()) {
    ShowError(guess.Refusal);
    return;
  }
  // The memo's own text stays as the user wrote it; only the values change.
  ChangeModel({ModelText().toStdString(), guess.Values, table->ParamLimits},
              QStringLiteral("Guess Start Values"));
}

void TObjectivePage::ChangeModel(models::TModelState state, const QString& text) {
  if (host_.ChangeModel(state, text)) return;
  bool modified = false;
  ExchangeModel(state, modified);
  host_.SetModified(true);
}

void TObjectivePage::ExchangeModel(models::TModelState& state, bool& modelTextModified) {
  TData* table = host_.DataTable();
  if (!table) return;
  const std::string memo = ModelText().toStdString();
  const bool memoModified = ModelTextModified();
  if (memo != state.Formula) SetModelText(QString::fromStdString(state.Formula));
  SetModelTextModified(modelTextModified);
  state.Formula = memo;
  modelTextModified = memoModified;
  std::swap(table->LastParams, state.LastParams);
  std::swap(table->ParamLimits, state.ParamLimits);
}

}  // namespace sa
