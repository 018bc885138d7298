// What the window tests share: a settings folder and help folder of their own, answers to
// file dialogs, small file fixtures, and (from UiTestSupport.h) modal answers and pictures.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "UiTestSupport.h"
#include "ui/FileDialogs.h"
#include "ui/HelpWindow.h"
#include "ui/QtMessageSink.h"

namespace sa::test {

// The recent-files store and the help pages of the test, and an event loop that serves the
// engine's call queue as the program's does. Create one in initTestCase.
class TWindowTestEnvironment {
 public:
  TWindowTestEnvironment() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    SetHelpDirectory(QStringLiteral(SA_SOURCE_DIR "/help"));
    // A closed main window must not end the test's event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    ServeMainThreadQueueFromEventLoop();
  }
  // Forgets what earlier tests stored.
  void ClearSettings() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QUOR"),
              QStringLiteral("Simulated Annealing"))
        .clear();
  }
  // A fresh folder for the files of one test.
  QString NewFolder() {
    folders_.emplace_back();
    return folders_.back().path();
  }

 private:
  QTemporaryDir settings_;
  std::deque<QTemporaryDir> folders_;
};

// Answers the program's file dialogs in order and records what each was asked to show.
// An answer of nullopt is Cancel; a dialog beyond the answers is cancelled too.
class TFileDialogScript {
 public:
  TFileDialogScript()
      : guard_([this](QWidget*, const TFileDialogRequest& request) -> std::optional<QString> {
          requests.push_back(request);
          if (answers.empty()) return std::nullopt;
          std::optional<QString> answer = answers.front();
          answers.pop_front();
          return answer;
        }) {}

  std::deque<std::optional<QString>> answers;
  std::vector<TFileDialogRequest> requests;

 private:
  TScopedFileDialogs guard_;
};

inline void WriteTextFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(text);
}

inline QByteArray ReadTextFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// A plain text project of one variable x with the rows (1, 2), (2, 4.5), (3, 5.5).
inline QByteArray PlainTextProject(const char* formula = "a*x+b") {
  return QByteArray("Formel=") + formula +
         "\\n\nLossFunc=Obs_Pred\nInit=0.01 0.5 0.1 0.5\nVars=x\nSigma=1\nEtta=10\n"
         "Epsilon=0.0001\nH=1e-05\nDelta=0.5\nGamma=0.5\nnTi0=0\nTi=\nData=\n"
         "1\t2\t1\n2\t4.5\t1\n3\t5.5\t2\n";
}

// A ".sa" project of the same data with the given loss, method and schedule indexes.
inline QByteArray SaProject(int loss, int method, int schedule) {
  return QByteArray(
             "[Suggested Function]\nModel=a*x+b\\n\n[Init Variables]\nAlpha=0.01\nBeta=0.5\n"
             "R=0.1\nC=0.5\n[Data]\nVars=x\nnRows=3\nnCols=1\nRow0=1\t2\t1\nRow1=2\t4.5\t1\n"
             "Row2=3\t5.5\t2\n[Loss Function]\nIndex=") +
         QByteArray::number(loss) +
         "\nUser Defined=Obs_Pred\n[Optimization Methode]\nIndex=" + QByteArray::number(method) +
         "\n[Annealing Rates]\nIndex=" + QByteArray::number(schedule) +
         "\n[Methodes Parameters]\nEpsilon=0.0001\nH=1E-5\nDelta=0.5\nSigma=1\nGamma=0.5\n"
         "Etta=10\n[Ti]\nnTi=0\n[Last Parameters]\na=1\nb=0\n";
}

// Runs the deletions that closing windows scheduled.
inline void ProcessDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace sa::test
