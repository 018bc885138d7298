// The progress dialog of long file work in the window (open, save, import): it shows only
// when the work lasts longer than about half a second, and its Cancel stops the work.
#pragma once

#include <QProgressDialog>
#include <QString>

#include "base/WorkProgress.h"

namespace sa {

class TFileProgress {
 public:
  // label: what the work is, e.g. "Opening fit.sa ...". The dialog is window-modal to
  // parent's window, so nothing else of it can be used while the work runs.
  TFileProgress(QWidget* parent, const QString& label);
  TFileProgress(const TFileProgress&) = delete;
  TFileProgress& operator=(const TFileProgress&) = delete;

  // Hand this to the core's reader or writer.
  TWorkProgress* Progress() { return &progress_; }
  bool Cancelled() const { return progress_.Cancelled(); }

  // How long work must last before its dialog shows, in milliseconds; 500 unless a test
  // sets it lower to see the dialog on a small file. At least 1.
  static void SetShowDelay(int milliseconds);

 private:
  QProgressDialog dialog_;
  TWorkProgress progress_;
};

// The dialog's text: the verb and the file's name without its folder, "Opening fit.sa ...".
QString FileWorkLabel(const char* verb, const QString& fileName);

// How long the main window's status bar says that a work was cancelled.
inline constexpr int kStatusMilliseconds = 10000;

}  // namespace sa
