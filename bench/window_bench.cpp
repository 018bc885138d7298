// The window against the command line on one big project: 20 steps of standard annealing
// from a fixed seed, timed from the open to the end of the run (and, in the window, until
// the chart is drawn, then the residual plot turned on, then the observed against the fitted
// values), each side a child process whose wall time and peak memory are read.
//
//   window_bench [--rows N,N,...] [--repeat K] [--dir DIR]
//
// prints one table row per size: the median of K runs of each child.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/MemoryPolicy.h"
#include "base/Messages.h"
#include "data/Data.h"
#include "engine/methods/Random.h"
#include "files/ProjectFile.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/GraphPage.h"
#include "ui/ObjectivePage.h"
#include "ui/QtMessageSink.h"

namespace {

constexpr int Steps = 20;
constexpr int Seed = 4711;

// rows of y = 5 exp(-0.4 x) + 1 over x in 0..10 with normal noise of 0.05, and a start a
// little away from the answer.
void WriteProject(int rows, const std::string& fileName) {
  sa::TData table(rows, 1);
  std::mt19937_64 random(rows);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (int i = 0; i < rows; ++i) {
    sa::TDataRec row(1);
    row.X[0] = 10.0 * i / (rows - 1);
    row.Y = 5.0 * std::exp(-0.4 * row.X[0]) + 1.0 + noise(random);
    table.SetRow(i, row);
  }
  table.VarNames = {"Var1"};
  table.Formula = "a*exp(-b*Var1)+c";
  table.LastParams = {{"a", 4.0}, {"b", 0.5}, {"c", 0.8}};
  sa::WriteProjectFile(table, fileName, {});
}

struct TChildResult {
  double WallSeconds = 0.0;
  double PeakMegabytes = 0.0;
  std::string Output;  // what the child printed on its standard output
  bool Ok = false;
};

// Runs argv as a child, its standard output read through a pipe; wall time from the fork to
// the reaping, peak resident size from wait4.
TChildResult RunChild(const std::vector<std::string>& argv) {
  TChildResult result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::_Exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    result.Output.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.PeakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  result.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// Records the end report instead of showing a box, so the run needs no answer.
class TRecordingSink : public sa::IMessageSink {
 public:
  void Error(const std::string& text) override { errors += text + "; "; }
  void Info(const std::string& text) override {
    info = text;
    ended = true;
  }
  sa::TAnswer Ask(const std::string&, sa::TAskButtons) override { return sa::TAnswer::No; }
  void Exception(const std::string& text) override { errors += text + "; "; }
  std::string errors;
  std::string info;
  bool ended = false;
};

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

template <class TDone>
bool ServeEventsUntil(TDone done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 3'600'000) return false;
    // Sleeps until an event comes (a call the run posts, a paint): a polling loop would
    // take a core from the run it measures.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The window side: the main window opens the project through its own open path, the
// objective page's Calculate runs it, then the Graph page is shown and painted, then its
// residual plot is turned on and painted, then the view of the observed against the fitted
// values is chosen and painted. Prints "open run chart residuals fitted" in seconds.
int WindowChild(int argc, char** argv, const std::string& project) {
  // As the program's main does.
  sa::ReturnBigBlocksToTheSystem();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  sa::SetUpApplication();
  sa::ServeMainThreadQueueFromEventLoop();
  TRecordingSink sink;
  sa::SetMessageSink(&sink);
  sa::TFormMain main;
  main.resize(1100, 800);
  main.show();
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  clock.start();
  main.OpenFile(QString::fromStdString(project));
  sa::TFormData* doc = main.FormData();
  if (!doc || !doc->DataTable() || !sink.errors.empty()) {
    std::fprintf(stderr, "the window did not open %s: %s\n", project.c_str(), sink.errors.c_str());
    return 1;
  }
  // What the open leaves for the event loop (layouts, the first paint) belongs to it.
  QCoreApplication::processEvents();
  const double opened = clock.nsecsElapsed() * 1e-9;

  sa::TRunLimits options;
  options.MaxSteps = Steps;
  doc->Objective->SetRunLimits(options);
  sa::SeedRandom(Seed);
  doc->Objective->BuCalc->click();
  if (!ServeEventsUntil([&] { return !doc->Objective->Running(); }) || !sink.ended) {
    std::fprintf(stderr, "the window's run failed: %s\n", sink.errors.c_str());
    return 1;
  }
  const double ran = clock.nsecsElapsed() * 1e-9;

  TPaintCounter counter;
  doc->TShGraph->ChartView->viewport()->installEventFilter(&counter);
  doc->PageControl->setCurrentIndex(sa::TFormData::GraphPage);
  if (!ServeEventsUntil([&] { return counter.paints > 0; })) return 1;
  const double drawn = clock.nsecsElapsed() * 1e-9;
  if (!sink.errors.empty() || doc->TShGraph->GrSugFuncLine->count() == 0) {
    std::fprintf(stderr, "the window's run failed: %s\n", sink.errors.c_str());
    return 1;
  }
  // As a user turns the plot on: the click's work and the plot's first paint.
  TPaintCounter residualPaints;
  doc->TShGraph->ResidualView->viewport()->installEventFilter(&residualPaints);
  doc->TShGraph->CbResiduals->click();
  if (!ServeEventsUntil([&] { return residualPaints.paints > 0; })) return 1;
  const double residualsDrawn = clock.nsecsElapsed() * 1e-9;
  if (doc->TShGraph->GrResiduals->count() == 0) {
    std::fprintf(stderr, "the window's residual plot stayed empty\n");
    return 1;
  }
  // Then the view of the observed against the fitted values, with its residuals.
  counter.paints = 0;
  residualPaints.paints = 0;
  doc->TShGraph->CbGraphView->setCurrentIndex(sa::TGraphPage::ObservedAgainstFitted);
  if (!ServeEventsUntil([&] { return counter.paints > 0 && residualPaints.paints > 0; })) return 1;
  const double fittedDrawn = clock.nsecsElapsed() * 1e-9;
  if (doc->TShGraph->GrData->count() == 0) {
    std::fprintf(stderr, "the window's view of the fitted values stayed empty\n");
    return 1;
  }
  std::printf("%.6f %.6f %.6f %.6f %.6f\n", opened, ran - opened, drawn - ran,
              residualsDrawn - drawn, fittedDrawn - residualsDrawn);
  std::fflush(stdout);
  // The process ends here: tearing the window down is no part of the measure.
  std::_Exit(0);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<int> ParseRows(const std::string& text) {
  std::vector<int> rows;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) rows.push_back(std::stoi(item));
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--window-child") {
    return WindowChild(argc, argv, argv[2]);
  }
  std::vector<int> sizes = {100000, 1000000};
  int repeat = 3;
  std::string dir = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rows") {
      sizes = ParseRows(argv[i + 1]);
    } else if (option == "--repeat") {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--dir") {
      dir = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--rows N,N,...] [--repeat K] [--dir DIR]\n", argv[0]);
      return 2;
    }
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf(
      "| rows | command line: wall | peak | window: open | run | chart | open + run | "
      "all | peak | (open + run) / command line | all / command line | peak target | "
      "residual plot | observed against fitted |\n"
      "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int rows : sizes) {
    const std::string project = dir + "/sa_window_bench_" + std::to_string(rows) + ".sa";
    // Written by a child: the parent stays small, since a child's peak counts what it was
    // forked from.
    if (!std::filesystem::exists(project)) {
      const pid_t writer = fork();
      if (writer == 0) {
        WriteProject(rows, project);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(writer, &status, 0);
    }
    std::vector<double> cliWall, cliPeak, open, run, chart, residuals, fitted, winPeak;
    for (int k = 0; k < repeat; ++k) {
      const TChildResult cli =
          RunChild({SA_SIMANN_FIT, "fit", project, "--method", "0", "--seed", std::to_string(Seed),
                    "--max-steps", std::to_string(Steps), "--quiet"});
      const TChildResult window = RunChild({self, "--window-child", project});
      double o = 0, r = 0, c = 0, p = 0, v = 0;
      if (!cli.Ok || !window.Ok ||
          std::sscanf(window.Output.c_str(), "%lf %lf %lf %lf %lf", &o, &r, &c, &p, &v) != 5) {
        std::fprintf(stderr, "a child failed at %d rows\n", rows);
        return 1;
      }
      cliWall.push_back(cli.WallSeconds);
      cliPeak.push_back(cli.PeakMegabytes);
      open.push_back(o);
      run.push_back(r);
      chart.push_back(c);
      residuals.push_back(p);
      fitted.push_back(v);
      winPeak.push_back(window.PeakMegabytes);
    }
    const double cli = Median(cliWall);
    std::vector<double> openRun, all;
    for (int k = 0; k < repeat; ++k) {
      openRun.push_back(open[k] + run[k]);
      all.push_back(open[k] + run[k] + chart[k]);
    }
    // The raw data: X, Y and W of every row as doubles.
    const double rawMegabytes = rows * 3.0 * 8.0 / (1024.0 * 1024.0);
    std::printf(
        "| %d | %.3f s | %.0f MB | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s | %.0f MB | "
        "%.2f | %.2f | %.0f MB | %.3f s | %.3f s |\n",
        rows, cli, Median(cliPeak), Median(open), Median(run), Median(chart), Median(openRun),
        Median(all), Median(winPeak), Median(openRun) / cli, Median(all) / cli,
        4 * rawMegabytes + 150, Median(residuals), Median(fitted));
    std::fflush(stdout);
  }
  return 0;
}
