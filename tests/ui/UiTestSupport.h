// What every window and dialog test may need: answering the next modal window without
// blocking, and pictures of widgets for a look by eye.
#pragma once

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace sa::test {

// Acts on the next modal window once it is shown (a test must not block in exec()); gives
// up after about five seconds, so a box that never opens leaves nothing behind.
inline void OnNextModal(std::function<void(QWidget*)> act, int attempts = 500) {
  QTimer::singleShot(10, qApp, [act, attempts] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      act(modal);
    } else if (attempts > 1) {
      OnNextModal(act, attempts - 1);
    }
  });
}

// Makes any Qt warning fail the running test, except the offscreen platform's notes that it
// lacks a window-system feature (raise, size hints), which a real display does not print.
// Call it in init(): the rule lasts one test function.
inline void FailOnQtWarnings() {
  QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support )")));
}

// With SA_SCREENSHOT_DIR set, saves a picture of the widget there for a look by eye.
inline void SaveScreenshot(QWidget* widget, const QString& name) {
  const QByteArray dir = qgetenv("SA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + ".png");
}

}  // namespace sa::test
