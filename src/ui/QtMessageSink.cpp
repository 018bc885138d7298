// Message boxes for the core's messages. Boxes always run in the GUI thread: a worker that
// reaches a sink directly hands the box to the main thread through the engine's call queue,
// which the main thread serves even while it waits for that worker to end.

#include "ui/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWindow>
#include <functional>

#include "engine/run/CallQueue.h"

namespace sa {
namespace {

bool OnGuiThread() {
  return qApp == nullptr || QThread::currentThread() == qApp->thread();
}

void InGuiThread(const std::function<void()>& show) {
  if (OnGuiThread()) {
    show();
  } else {
    MainThreadQueue().Synchronize(show);
  }
}

QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, const QString& caption,
                                    const std::string& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, caption, QString::fromStdString(text), buttons, MessageBoxParent());
  // Messages quote formulas and file names, which are never markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  if (caption.isEmpty()) {
    // The platform gives a window without a title the application's name instead; a blank
    // title on the native window keeps the title bar empty.
    box.winId();
    if (QWindow* window = box.windowHandle()) window->setTitle(QStringLiteral(" "));
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QWidget* MessageBoxParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

void TQtMessageSink::Error(const std::string& text) {
  InGuiThread([&] {
    ShowBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, QMessageBox::Ok);
  });
}

void TQtMessageSink::Info(const std::string& text) {
  InGuiThread([&] {
    ShowBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, QMessageBox::Ok);
  });
}

TAnswer TQtMessageSink::Ask(const std::string& text, TAskButtons buttons) {
  TAnswer answer = TAnswer::Cancel;
  InGuiThread([&] {
    QMessageBox::StandardButtons offered;
    QMessageBox::StandardButton first = QMessageBox::Yes;
    switch (buttons) {
      case TAskButtons::YesNo:
        offered = QMessageBox::Yes | QMessageBox::No;
        break;
      case TAskButtons::YesNoCancel:
        offered = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
      case TAskButtons::OkCancel:
        offered = QMessageBox::Ok | QMessageBox::Cancel;
        first = QMessageBox::Ok;
        break;
    }
    switch (ShowBox(QMessageBox::Question, QStringLiteral("Ask"), text, offered, first)) {
      case QMessageBox::Yes:
        answer = TAnswer::Yes;
        break;
      case QMessageBox::No:
        answer = TAnswer::No;
        break;
      case QMessageBox::Ok:
        answer = TAnswer::Ok;
        break;
      default:
        // Escape or the close box: the safe answer, which keeps everything as it is.
        answer = buttons == TAskButtons::YesNo ? TAnswer::No : TAnswer::Cancel;
        break;
    }
  });
  return answer;
}

void TQtMessageSink::Exception(const std::string& text) {
  InGuiThread([&] {
    ShowBox(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok,
            QMessageBox::Ok);
  });
}

void ServeMainThreadQueueFromEventLoop() {
  QObject* const target = qApp;
  MainThreadQueue().SetWakeUp([target] {
    QMetaObject::invokeMethod(
        target, [] { MainThreadQueue().RunPending(); }, Qt::QueuedConnection);
  });
}

}  // namespace sa
