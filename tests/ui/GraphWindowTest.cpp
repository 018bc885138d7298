// The "Graph" page in a document window after a fit: the views of one- and two-variable
// models, axes titled as the grid heads their columns, labels in full at large sizes, a
// project of several data sets, and pictures in a light and a dark palette at the smallest
// and a large size.
#include <QApplication>
#include <QAreaSeries>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QValueAxis>
#include <QtTest>
#include <cmath>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "UiTestSupport.h"
#include "engine/settings/MethodRows.h"
#include "engine/settings/RunSettings.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/GraphMarkers.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

using sa::test::TMessageRecorder;

namespace {

constexpr int ObjectiveTab = 1;
constexpr int GraphTab = 2;
constexpr int LevenbergMarquardt = 5;

// y = 3x + 5 with a wobble whose largest deviation is amplitude, 40 rows, as a spreadsheet
// copies them.
QString WobblyLine(double amplitude) {
  QString text;
  for (int i = 0; i < 40; ++i) {
    const double y = 3.0 * i + 5.0 + amplitude * (i % 2 == 0 ? 1.0 : -0.6) * std::cos(0.2 * i);
    text += QStringLiteral("%1\t%2\r\n").arg(i).arg(y, 0, 'g', 17);
  }
  return text;
}

// y = 2 x1 - 3 x2 + 1 with a wobble, over a grid of 6 x 5 points; row 7 an outlier.
QString TwoVariables() {
  QString text;
  for (int i = 0; i < 30; ++i) {
    const double x1 = i % 6, x2 = i / 6;
    const double y = 2.0 * x1 - 3.0 * x2 + 1.0 + 0.4 * std::sin(2.1 * i) + (i == 7 ? 4.0 : 0.0);
    text += QStringLiteral("%1\t%2\t%3\r\n").arg(x1).arg(x2).arg(y, 0, 'g', 17);
  }
  return text;
}

QString GridTitle(const sa::TFormData* doc, int column) {
  return doc->DataGrid->model()->headerData(column, Qt::Horizontal).toString();
}

class TestGraphWindow : public QObject {
  Q_OBJECT

  // A document with the pasted rows and the model, fitted by Levenberg-Marquardt without
  // the row excluded (if any), on its Graph page.
  sa::TFormData* Fitted(const QString& data, const QString& model, int excluded = -1) {
    sa::TFormData* doc = main_->MnuNewClick();
    QGuiApplication::clipboard()->setText(data);
    doc->MnuPasteExcelClick();
    if (excluded >= 0) {
      const QModelIndex cell = doc->DataGrid->model()->index(excluded, 0);
      doc->DataGrid->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
      doc->MnuEditClick();
      doc->MnuExcludeRows->trigger();
    }
    doc->Objective->SetModelText(model);
    doc->Objective->MethodButtons->button(LevenbergMarquardt)->click();
    doc->Objective->BuCalc->click();
    if (!sa::test::WaitUntil([doc] { return !doc->Objective->Running(); })) return nullptr;
    doc->PageControl->setCurrentIndex(GraphTab);
    return doc;
  }

  // The example of four data sets in the shown window, on its Graph page.
  sa::TFormData* OpenDoseResponse() {
    main_->show();
    main_->OpenFile(QStringLiteral(SA_SOURCE_DIR "/examples/dose_response.sa"));
    sa::TFormData* doc = main_->FormData();
    if (doc) doc->PageControl->setCurrentIndex(GraphTab);
    return doc;
  }

  // Pictures of the Graph page of doc with and without residuals, with the bands, in a light
  // and a dark palette, at the smallest document size and at 2560 x 1440.
  void SetsPictures(sa::TFormData* doc, const QString& prefix) {
    auto* frame = qobject_cast<QMdiSubWindow*>(doc->parentWidget());
    QVERIFY(frame);
    sa::TGraphPage* graph = doc->TShGraph;
    const QPalette light = QApplication::palette();
    for (const bool large : {false, true}) {
      if (large) {
        main_->resize(2560, 1440);
        frame->showMaximized();
      } else {
        main_->showNormal();
        main_->resize(1000, 700);
        frame->showNormal();
        const QSize least = doc->minimumSizeHint().expandedTo(
            QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight));
        frame->resize(frame->size() - doc->size() + least);
      }
      for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? sa::test::DarkPalette() : light);
        // All sets, all with residuals and both bands, the second set alone, and all with
        // the normal probability plot.
        for (const int shot : {0, 1, 2, 3}) {
          graph->CbSet->setCurrentIndex(shot == 2 ? 2 : 0);
          graph->CbResiduals->setChecked(shot > 0);
          graph->CbPredictionBand->setChecked(shot > 0);
          graph->CbResidualPlot->setCurrentIndex(shot == 3 ? sa::TGraphPage::NormalProbabilityPlot
                                                           : sa::TGraphPage::ResidualsAgainstX);
          QCoreApplication::processEvents();
          for (QWidget* choice : std::initializer_list<QWidget*>{
                   graph->CbSet, graph->CbGraphView, graph->CbConfidenceBand,
                   graph->CbPredictionBand, graph->CbResiduals, graph->CbResidualPlot})
            QVERIFY(choice->isVisible() && choice->width() >= choice->minimumSizeHint().width());
          const char* kind[] = {"", "_resid_bands", "_set2_resid_bands", "_normal"};
          const QString name = QStringLiteral("%1%2_%3_%4")
                                   .arg(prefix, kind[shot], large ? "large" : "min",
                                        dark ? "dark" : "light");
          sa::test::SaveScreenshot(large ? static_cast<QWidget*>(main_.get()) : doc, name);
        }
        graph->CbSet->setCurrentIndex(0);
      }
    }
    QApplication::setPalette(light);
  }

  std::unique_ptr<TMessageRecorder> messages_;
  std::unique_ptr<sa::TFormMain> main_;

 private slots:
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }
  void init() {
    sa::test::FailOnQtWarnings();
    messages_ = std::make_unique<TMessageRecorder>();
    main_ = std::make_unique<sa::TFormMain>();
  }
  void cleanup() {
    main_.reset();
    messages_.reset();
  }

  void twoVariablesShowTheObservedAgainstTheGridsFittedValues() {
    sa::TFormData* doc = Fitted(TwoVariables(), QStringLiteral("a*Var1+b*Var2+c"), 7);
    QVERIFY(doc);
    sa::TGraphPage* graph = doc->TShGraph;
    QCOMPARE(graph->ShownView(), sa::TGraphPage::ObservedAgainstFitted);
    // One point per row at the theoretical values the grid shows and the observed ones, the
    // excluded row hollow.
    const auto results = doc->RowResults();
    QVERIFY(results && results->size() == 30);
    const auto point = [&](std::size_t row) {
      return QPointF((*results)[row].Yth, doc->DataTable()->Rows[row].Y);
    };
    QCOMPARE(graph->GrData->count(), 29);
    for (std::size_t row = 0; row < 30; ++row)
      if (row != 7) QCOMPARE(graph->GrData->at(static_cast<qsizetype>(row < 7 ? row : row - 1)), point(row));
    QCOMPARE(graph->GrExcluded->points(), QList<QPointF>{point(7)});
    QCOMPARE(graph->AxisX->titleText(), GridTitle(doc, 4));
    QCOMPARE(graph->AxisY->titleText(), GridTitle(doc, 2));
    QVERIFY(graph->AxisX->min() < graph->AxisX->max());
  }

  void oneVariableAxesAreTitledAsTheGridHeadsTheirColumns() {
    sa::TFormData* doc = Fitted(WobblyLine(2.0), QStringLiteral("a*Var1+b"));
    QVERIFY(doc);
    QCOMPARE(doc->TShGraph->ShownView(), sa::TGraphPage::CurveAgainstVariable);
    QCOMPARE(doc->TShGraph->AxisX->titleText(), GridTitle(doc, 0));
    QCOMPARE(doc->TShGraph->AxisY->titleText(), GridTitle(doc, 1));
    QCOMPARE(doc->TShGraph->AxisX->titleText(), QStringLiteral("Var1"));
  }

  void residualLabelsShowInFull_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("view");
    QTest::newRow("1600, curve") << 1600 << int(sa::TGraphPage::CurveAgainstVariable);
    QTest::newRow("2560, curve") << 2560 << int(sa::TGraphPage::CurveAgainstVariable);
    QTest::newRow("2560, fitted") << 2560 << int(sa::TGraphPage::ObservedAgainstFitted);
  }
  void residualLabelsShowInFull() {
    QFETCH(int, width);
    QFETCH(int, view);
    main_->resize(width, width * 9 / 16);
    main_->show();
    sa::TFormData* doc = Fitted(WobblyLine(130.7), QStringLiteral("a*Var1+b"));
    QVERIFY(doc);
    if (auto* frame = qobject_cast<QMdiSubWindow*>(doc->parentWidget())) frame->showMaximized();
    doc->TShGraph->CbGraphView->setCurrentIndex(view);
    doc->TShGraph->CbResiduals->setChecked(true);
    QVERIFY(!main_->grab().isNull());  // lays the window out as it is shown
    QVERIFY(doc->TShGraph->ResidualAxisY->max() > 130.7);
    for (const QChartView* chart : {doc->TShGraph->ChartView, doc->TShGraph->ResidualView}) {
      const QStringList texts = sa::test::DrawnTexts(*chart);
      QVERIFY(texts.size() > 5);
      for (const QString& text : texts)
        QVERIFY2(!text.endsWith(QStringLiteral("...")) && !text.endsWith(QChar(0x2026)),
                 qPrintable(texts.join(QStringLiteral(" | "))));
    }
  }

  void aProjectOfSeveralSetsShowsEachSetOnOpening() {
    sa::TFormData* doc = OpenDoseResponse();
    QVERIFY(doc);
    sa::TGraphPage* graph = doc->TShGraph;
    QCOMPARE(static_cast<int>(graph->SetSeries.size()), 4);
    QCoreApplication::processEvents();
    QStringList legend;
    for (QLegendMarker* marker : graph->Chart->legend()->markers())
      if (marker->isVisible()) legend << marker->label();
    QCOMPARE(legend, (QStringList{"Compound A", "Compound B", "Compound C", "Compound D"}));
    const sa::TData& table = *doc->DataTable();
    for (int s = 0; s < 4; ++s) {
      const sa::TGraphPage::TSetSeries& set = graph->SetSeries[static_cast<std::size_t>(s)];
      QCOMPARE(set.Points->count(), 22);
      QCOMPARE(set.Curve->pen().color(), sa::SetColor(s));
      // Each compound's curve at its own logEC50 (the project's per-set start values): at
      // x = logEC50 the curve is halfway between Bottom 0 and Top 100.
      const double logEc50 = table.SetParams[static_cast<std::size_t>(s)].Values.front().Value;
      const QList<QPointF> curve = set.Curve->points();
      const auto half = std::min_element(curve.begin(), curve.end(), [&](QPointF a, QPointF b) {
        return std::abs(a.x() - logEc50) < std::abs(b.x() - logEc50);
      });
      QVERIFY(std::abs(half->y() - 50.0) < 2.0);
    }
    graph->CbResiduals->setChecked(true);
    for (int s = 0; s < 4; ++s)
      QCOMPARE(graph->SetSeries[static_cast<std::size_t>(s)].Residuals->count(), 22);
    QCOMPARE(graph->GrResiduals->count(), 0);
    QCOMPARE(graph->GrData->count(), 0);
    SetsPictures(doc, QStringLiteral("sets_graph_start"));
  }

  void aGlobalFitShowsEachSetsCurveWithItsBandsAndResiduals() {
    sa::TFormData* doc = OpenDoseResponse();
    QVERIFY(doc);
    sa::TGraphPage* graph = doc->TShGraph;
    graph->CbPredictionBand->setChecked(true);
    graph->CbResiduals->setChecked(true);
    // Before the fit: each set's curve at its start values, no bands.
    QCOMPARE(graph->SetSeries.at(0).ConfidenceBand->upperSeries()->count(), 0);
    doc->Objective->BuCalcClick();
    QVERIFY(sa::test::WaitUntil([doc] { return !doc->Objective->Running(); }, 60000));
    QCOMPARE(messages_->Texts("error"), std::vector<std::string>{});
    QVERIFY(doc->LastSetsFit() && doc->LastSetsFit()->Success);
    doc->PageControl->setCurrentIndex(GraphTab);
    QCOMPARE(static_cast<int>(graph->SetSeries.size()), 4);
    for (int s = 0; s < 4; ++s) {
      const sa::TGraphPage::TSetSeries& set = graph->SetSeries[static_cast<std::size_t>(s)];
      const QList<QPointF> curve = set.Curve->points();
      const QList<QPointF> upper = set.ConfidenceBand->upperSeries()->points();
      const QList<QPointF> wide = set.PredictionBand->upperSeries()->points();
      QCOMPARE(upper.size(), curve.size());
      QCOMPARE(wide.size(), curve.size());
      for (qsizetype k = 0; k < curve.size(); k += 100) {
        QVERIFY(upper[k].y() > curve[k].y());
        QVERIFY(wide[k].y() > upper[k].y());
      }
      // The residuals of the fitted curve: the data's scatter of a few units.
      QCOMPARE(set.Residuals->count(), 22);
      double squares = 0.0;
      for (const QPointF& p : set.Residuals->points()) squares += p.y() * p.y();
      QVERIFY2(std::sqrt(squares / 22) < 6.0, qPrintable(QString::number(std::sqrt(squares / 22))));
    }
    // The distribution of the standardized residuals of all four sets.
    graph->CbResidualPlot->setCurrentIndex(sa::TGraphPage::NormalProbabilityPlot);
    QCOMPARE(graph->GrNormalScores->count(), 88);
    SetsPictures(doc, QStringLiteral("sets_graph_global"));
  }

  void turningToTheGraphDuringAGlobalFitDrawsEverySet() {
    sa::TFormData* doc = OpenDoseResponse();
    QVERIFY(doc);
    sa::TObjectivePage& page = *doc->Objective;
    doc->PageControl->setCurrentIndex(ObjectiveTab);
    page.MethodButtons->button(sa::MethodAdaptiveAnnealing)->click();
    page.CbAnnRateForm->setCurrentIndex(sa::ScheduleCauchy);
    page.BuCalcClick();
    QVERIFY(sa::test::WaitUntil([&page] { return page.LaStep->text() != QStringLiteral("0"); }));
    // The working global fit writes the table's values as it goes: the page reads them
    // between two of its evaluations.
    QVERIFY(page.Running());
    doc->PageControl->setCurrentIndex(GraphTab);
    sa::TGraphPage* graph = doc->TShGraph;
    QCOMPARE(static_cast<int>(graph->SetSeries.size()), 4);
    for (const sa::TGraphPage::TSetSeries& set : graph->SetSeries) {
      QCOMPARE(set.Points->count(), 22);
      QVERIFY(set.Curve->count() > 0);
    }
    page.BuStopThreadClick();
    QVERIFY(!page.Running());
  }

  void picturesInALightAndADarkPaletteAtTheSmallestAndALargeSize() {
    sa::TFormData* one = Fitted(WobblyLine(2.0), QStringLiteral("a*Var1+b"), 5);
    sa::TFormData* two = Fitted(TwoVariables(), QStringLiteral("a*Var1+b*Var2+c"), 7);
    QVERIFY(one && two);
    main_->show();
    const QPalette light = QApplication::palette();
    struct TShot {
      const char* name;
      sa::TFormData* doc;
      int view;
      bool residuals;
    };
    const TShot shots[] = {
        {"graph1_curve", one, sa::TGraphPage::CurveAgainstVariable, false},
        {"graph1_curve_resid", one, sa::TGraphPage::CurveAgainstVariable, true},
        {"graph1_fitted_resid", one, sa::TGraphPage::ObservedAgainstFitted, true},
        {"graph2_fitted", two, sa::TGraphPage::ObservedAgainstFitted, false},
        {"graph2_fitted_resid", two, sa::TGraphPage::ObservedAgainstFitted, true},
    };
    for (const auto& [size, sizeName] :
         {std::pair{QSize(0, 0), "min"}, std::pair{QSize(2560, 1440), "large"}}) {
      if (size.isEmpty()) {
        main_->showNormal();
        main_->resize(1000, 700);
      } else {
        main_->resize(size);
      }
      for (const auto& [paletteName, palette] :
           {std::pair{"light", light}, std::pair{"dark", sa::test::DarkPalette()}}) {
        QApplication::setPalette(palette);
        for (const TShot& shot : shots) {
          auto* frame = qobject_cast<QMdiSubWindow*>(shot.doc->parentWidget());
          QVERIFY(frame);
          main_->MdiArea->setActiveSubWindow(frame);
          if (size.isEmpty()) {
            frame->showNormal();
            // The smallest the document can be: its stated minimum, or what its pages need.
            const QSize least = shot.doc->minimumSizeHint().expandedTo(
                QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight));
            frame->resize(frame->size() - shot.doc->size() + least);
          } else {
            frame->showMaximized();
          }
          sa::TGraphPage* graph = shot.doc->TShGraph;
          graph->CbGraphView->setCurrentIndex(shot.view);
          graph->CbResiduals->setChecked(shot.residuals);
          // The charts' layouts wait for the event loop, as they do for a user.
          QCoreApplication::processEvents();
          QVERIFY(!main_->grab().isNull());
          // Every choice of the page is on the status bar in full.
          for (QWidget* choice : std::initializer_list<QWidget*>{
                   graph->CbGraphView, graph->CbConfidenceBand, graph->CbPredictionBand,
                   graph->CbResiduals, graph->CbResidualPlot})
            QVERIFY2(choice->isVisible() && choice->width() >= choice->minimumSizeHint().width(),
                     shot.name);
          const QString name = QStringLiteral("%1_%2_%3").arg(shot.name, sizeName, paletteName);
          sa::test::SaveScreenshot(main_.get(), name + QStringLiteral("_main"));
          if (size.isEmpty()) sa::test::SaveScreenshot(shot.doc, name);
        }
      }
    }
    QApplication::setPalette(light);
  }
};

}  // namespace

QTEST_MAIN(TestGraphWindow)
#include "GraphWindowTest.moc"
