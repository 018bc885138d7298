// The core's fractions drive the dialog; while it shows, each report lets the event loop
// run, which is when a click on Cancel is seen.

#include "ui/FileProgress.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "ui/QtMessageSink.h"

namespace sa {
namespace {

constexpr int kSteps = 1000;  // the dialog's range: tenths of a percent
int showDelay = 500;

}  // namespace

void TFileProgress::SetShowDelay(int milliseconds) {
  // 0 would let the dialog's estimate divide by the time elapsed, which may still be 0.
  showDelay = std::max(milliseconds, 1);
}

TFileProgress::TFileProgress(QWidget* parent, const QString& label)
    : dialog_(label, QStringLiteral("Cancel"), 0, kSteps, parent),
      progress_([this](double fraction) {
        dialog_.setValue(static_cast<int>(std::lround(fraction * kSteps)));
        return !dialog_.wasCanceled();
      }) {
  dialog_.setWindowTitle(QString::fromLatin1(ApplicationTitle));
  // A modal dialog lets events through in setValue; one that is not would never see Cancel.
  dialog_.setWindowModality(Qt::WindowModal);
  dialog_.setMinimumDuration(showDelay);
  dialog_.setAutoClose(false);
  dialog_.setAutoReset(false);
  // Wide enough for the bar to read as one, also beside a short file name.
  dialog_.setMinimumWidth(360);
}

QString FileWorkLabel(const char* verb, const QString& fileName) {
  return QString::fromLatin1(verb) + QLatin1Char(' ') + QFileInfo(fileName).fileName() +
         QStringLiteral(" ...");
}

}  // namespace sa
