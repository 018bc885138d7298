// The "Objective Function" page of a document window: the model, the choices of loss,
// method and schedule, the dialogs, and the control and progress display of one run.
#pragma once

#include <QWidget>
#include <memory>

#include "engine/ThreadIteration.h"
#include "ui/DocumentHost.h"

namespace sa {

class TObjectivePage : public QWidget, public IRunReceiver {
  Q_OBJECT
 public:
  TObjectivePage(IDocumentHost& host, QWidget* parent = nullptr);
  ~TObjectivePage() override;

  // The model memo's text and its own modified flag.
  QString ModelText() const;
  void SetModelText(const QString& text);
  bool ModelTextModified() const;
  void SetModelTextModified(bool modified);

  int LossIndex() const;      // -1 when the list has no selection
  int MethodIndex() const;
  int ScheduleIndex() const;
  // After a load: each index taken when within its list, else 0, followed by what the
  // list's change handler does.
  void ApplyIndexes(int lossIndex, int methodIndex, int scheduleIndex);

  // Ends any run (serving its reports while waiting) and discards its thread object.
  void StopRun();
  bool Running() const;                // a run is working (not yet ended)
  ThreadIteration* RunThread() const;  // the current or last finished run, or nullptr

  // ---- implementation (owned by the run-control engineer) ----
};

}  // namespace sa
