// The "Graph" page of a document window: the observed points and the fitted curve of a
// one-variable data set, saved as a picture or printed.
#pragma once

#include <QWidget>

#include "engine/ThreadIteration.h"
#include "ui/DocumentHost.h"

namespace sa {

class TGraphPage : public QWidget {
  Q_OBJECT
 public:
  TGraphPage(IDocumentHost& host, QWidget* parent = nullptr);
  ~TGraphPage() override;

  // Refills both series from the table and the compiled formula.
  void DrawGraph(TFormel& formula);
  // The page became active: with a run thread, draws from a private copy of the model.
  void PageActivated(ThreadIteration* runThread);
  // "Save &Graph As" and "&Print Graph".
  void SaveGraphAs();
  void PrintGraph();

  // ---- implementation (owned by the graph engineer) ----
};

}  // namespace sa
