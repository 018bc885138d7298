// One run of a method on a document, exactly as the window's Calculate starts it: a
// TFitRun whose reports this thread serves until the run has ended.
#pragma once

#include "InterruptWatch.h"
#include "ProgressLine.h"
#include "data/Data.h"
#include "engine/run/FitRun.h"
#include "engine/sets/SetsFit.h"
#include "expression/Formula.h"

namespace sa::cli {

// Must be called on the thread that serves MainThreadQueue() (the program's main thread).
// The run's messages go through the program's message sink; progress goes to display. Once
// interrupt asks to stop (it wakes the queue), the run is stopped, its end message naming
// the signal ("stopped by SIGINT"). The request's own limits (MaxSeconds included) are the
// engine's to keep.
TRunSummary RunMethod(TData& table, TFormula& model, TFormula& loss, const TRunRequest& request,
                      TProgressLine& display, const TInterruptWatch& interrupt);

// The same for a table of several data sets (TSetsFit): fitted as its SetFitMode says, each
// run's progress on display, an error naming its set.
TSetsFitSummary RunSets(TData& table, const TFormula& model, const TFormula& loss,
                        const TRunRequest& request, TProgressLine& display,
                        const TInterruptWatch& interrupt);

}  // namespace sa::cli
