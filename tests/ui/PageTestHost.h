// A document for the page and dialog tests: holds a table, the two formulas and the start
// values, records what the pages ask of the document window, and reads what a chart draws.
#pragma once

#include <QApplication>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "data/Data.h"
#include "ui/DocumentHost.h"
#include "ui/GraphPage.h"

namespace sa::test {

class TPageTestHost : public IDocumentHost {
 public:
  TData* DataTable() override { return table.get(); }
  TFormula& ModelFormula() override { return model; }
  TFormula& LossFormula() override { return loss; }
  TAnnealStart& AnnealStart() override { return annealStart; }
  void SetModified(bool value) override {
    if (value) ++modifiedCalls;
    modified = value;
  }
  QString DataFileName() const override { return fileName; }
  void ShowResultColumns(TFormula& formula) override {
    ++resultColumnCalls;
    resultModelText = formula.Text();
  }
  void SetGridEnabled(bool enabled) override { gridEnabled = enabled; }
  void DrawGraph(TFormula& formula) override {
    ++drawGraphCalls;
    if (graph) graph->DrawGraph(formula);
  }
  std::shared_ptr<const std::vector<TRowResult>> RowResults() const override { return results; }
  std::shared_ptr<const TSetsFitSummary> LastSetsFit() const override { return setsFit; }

  // A one-variable table of the rows (x, y), weights 1, variable named Var1.
  void SetRows(const std::vector<std::pair<double, double>>& rows) {
    std::vector<TDataRec> records;
    for (const auto& [x, y] : rows) {
      TDataRec rec(1);
      rec.X[0] = x;
      rec.Y = y;
      records.push_back(rec);
    }
    table = std::make_unique<TData>(1, std::move(records));
    table->EnsureVarNames();
  }
  // The exact data set y = slope*x + offset at x = 0..count-1.
  void SetLine(double slope, double offset, int count = 10) {
    std::vector<std::pair<double, double>> rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(i, slope * i + offset);
    SetRows(rows);
  }

  std::unique_ptr<TData> table;
  TFormula model;
  TFormula loss;
  TAnnealStart annealStart;
  QString fileName = QStringLiteral("Untitled");
  bool modified = false;
  int modifiedCalls = 0;
  int resultColumnCalls = 0;
  std::string resultModelText;
  bool gridEnabled = true;
  int drawGraphCalls = 0;
  std::shared_ptr<std::vector<TRowResult>> results;  // the row results the host keeps, if any
  std::shared_ptr<TSetsFitSummary> setsFit;  // the last fit of several sets, if any
  TGraphPage* graph = nullptr;  // receives DrawGraph when set
};

// Processes events until done() holds; false when it did not within the time limit, which
// only a hung run reaches.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(1);
  }
  return true;
}

// The texts a chart draws (axis labels and titles), as drawn: a label cut for want of room
// ends in an ellipsis.
inline QStringList DrawnTexts(const QChartView& view) {
  QStringList texts;
  for (const QGraphicsItem* item : view.scene()->items())
    if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(item); text && text->isVisible())
      texts << text->toPlainText();
  return texts;
}

}  // namespace sa::test
