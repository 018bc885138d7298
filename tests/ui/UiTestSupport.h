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
#include <utility>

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

// With SA_SCREENSHOT_DIR set, saves a picture of the widget there for a look by eye.
inline void SaveScreenshot(QWidget* widget, const QString& name) {
  const QByteArray dir = qgetenv("SA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + ".png");
}

}  // namespace sa::test
