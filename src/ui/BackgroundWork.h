// Long work of a window on a thread of its own, under a modal progress dialog with Cancel:
// the window stays responsive and the caller continues only when the work has ended.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

class QWidget;

namespace sa {

// What the work reports: its progress (done of total, from any thread, at any rate).
using TProgressReport = std::function<void(int done, int total)>;

// Runs work(progress, cancel) on another thread and returns when it has ended; Cancel in the
// dialog sets cancel, which the work must watch. True when the work ended without Cancel.
bool RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const TProgressReport&, const std::atomic<bool>&)>& work);

}  // namespace sa
