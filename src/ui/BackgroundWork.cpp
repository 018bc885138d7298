// The dialog is updated through queued calls with the dialog as their context, so a report
// that arrives after the dialog is gone is dropped, never delivered to a dead object.

#include "ui/BackgroundWork.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <memory>

namespace sa {

bool RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const TProgressReport&, const std::atomic<bool>&)>& work) {
  QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 0, parent);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  std::atomic<bool> cancel{false};
  QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
  const TProgressReport progress = [&dialog](int done, int total) {
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, done, total] {
          dialog.setMaximum(total);
          dialog.setValue(done);
        },
        Qt::QueuedConnection);
  };
  std::unique_ptr<QThread> thread(QThread::create([&] { work(progress, cancel); }));
  QEventLoop loop;
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  thread->start();
  dialog.show();
  loop.exec();
  thread->wait();
  return !cancel.load();
}

}  // namespace sa
