// What every window and dialog test may need: answering the next modal window without
// blocking, pictures of widgets for a look by eye, and the rows of the fit-with-each-method tests.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QPalette>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

#include "engine/settings/RunSettings.h"

namespace sa::test {

// Acts once on the next modal window when it is shown (a test must not block in exec()),
// for as long as the returned watch lives. Declared after the locals its action refers to,
// a watch whose window never opened ends with them instead of acting on a later test's
// window through references to a finished test.
class TModalWatch {
 public:
  explicit TModalWatch(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      poll_.stop();
      act_(modal);
    });
    poll_.start(10);
  }
  TModalWatch(const TModalWatch&) = delete;
  TModalWatch& operator=(const TModalWatch&) = delete;

 private:
  std::function<void(QWidget*)> act_;
  QTimer poll_;
};

[[nodiscard]] inline TModalWatch AnswerNextModal(std::function<void(QWidget*)> act) {
  return TModalWatch(std::move(act));
}

// Makes any Qt warning fail the running test, except the offscreen platform's notes that it
// lacks a window-system feature (raise, size hints), which a real display does not print.
// Call it in init(): the rule lasts one test function.
inline void FailOnQtWarnings() {
  QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support )")));
}

// The rows of a test that fits with each method up to lastMethod: the method, the schedule,
// a step limit (0: none) and the tolerance of the fitted parameters. Standard annealing with
// the geometric schedule ends by its temperature after 1027 steps; adaptive annealing cools
// its steps with the same schedule, so it takes the slow Cauchy schedule and a step limit;
// the local methods end by Epsilon.
inline void AddFitWithEachMethodRows(int lastMethod) {
  QTest::addColumn<int>("method");
  QTest::addColumn<int>("schedule");
  QTest::addColumn<int>("stepLimit");
  QTest::addColumn<double>("tolerance");
  struct TRow {
    const char* name;
    int method, schedule, stepLimit;
    double tolerance;
  };
  static const TRow rows[] = {
      {"standard annealing", MethodStandardAnnealing, ScheduleGeometric, 0, 0.05},
      {"adaptive annealing", MethodAdaptiveAnnealing, ScheduleCauchy, 4000, 0.1},
      {"gradient", MethodGradient, ScheduleCauchy, 0, 1e-2},
      {"Hooke and Jeeves", MethodHookeJeeves, ScheduleCauchy, 0, 1e-3},
      {"Fletcher and Reeves", MethodFletcherReeves, ScheduleCauchy, 0, 1e-3},
      {"Levenberg-Marquardt", MethodLevenbergMarquardt, ScheduleCauchy, 0, 1e-9},
      {"Nelder-Mead", MethodNelderMead, ScheduleCauchy, 0, 1e-3},
  };
  for (const TRow& row : rows)
    if (row.method <= lastMethod)
      QTest::newRow(row.name) << row.method << row.schedule << row.stepLimit << row.tolerance;
}

// With SA_SCREENSHOT_DIR set, saves a picture of the widget there for a look by eye.
inline void SaveScreenshot(QWidget* widget, const QString& name) {
  const QByteArray dir = qgetenv("SA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + ".png");
}

// The dark palette the window and dialog pictures are also taken in.
inline QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(45, 45, 48));
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(38, 79, 120));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  return dark;
}

}  // namespace sa::test
