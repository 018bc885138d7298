// A fit of several data sets: the separate runs started as runs end, the global run, the
// write-back of each set's values, and the summary with its statistics and comparison.

#include "engine/sets/SetsFit.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/Messages.h"
#include "data/Results.h"
#include "engine/context/RunStatistics.h"
#include "engine/run/CallQueue.h"
#include "engine/run/RunThreads.h"
#include "engine/sets/SetTables.h"
#include "engine/sets/SetsStatistics.h"
#include "engine/settings/MethodRows.h"

namespace sa {

void ISetsFitReceiver::SetsFitProgress(int, const TProgress&) {}

void ISetsFitReceiver::SetsFitError(const std::string& message) {
  ShowError(message);
}

namespace {

// The methods that draw from the program's one generator: their runs must not overlap, or
// each would draw what the others leave.
bool DrawsFromSharedGenerator(int method) {
  return IsAnnealingMethod(method) || method == MethodGlobalSearch;
}

}  // namespace

// One run of the fit and the receiver of its reports: a separate fit of one set (its own
// one-set table and formulas) or the global run of the whole table (Set -1).
struct TSetRun final : IRunReceiver {
  TSetRun(TSetsFit::TImpl& owner, int set) : Owner(owner), Set(set) {}
  void RunProgress(const TProgress& progress) override;
  void RunError(const std::string& message) override;
  void EndOfRun(TFormula&, bool) override;

  TSetsFit::TImpl& Owner;
  const int Set;
  std::unique_ptr<TData> Table;  // a separate fit's own; the global run's is the document
  TFormula Model;
  TFormula Loss;
  std::unique_ptr<TFitRun> Run;
  bool Done = false;
};

struct TSetsFit::TImpl {
  TImpl(const TRunRequest& request, ISetsFitReceiver& receiver, TData& table,
        const TFormula& model, const TFormula& loss)
      : Request(request), Receiver(receiver), Table(table), Rows(RowsBySet(table)) {
    Request.Limits.EndBox = false;
    Model.CompileCopyOf(model);
    Loss.CompileCopyOf(loss);
    Summary.Mode = table.SetFitMode;
    const int threads = Request.Limits.Threads > 0
                            ? Request.Limits.Threads
                            : static_cast<int>(std::thread::hardware_concurrency());
    Parallel = DrawsFromSharedGenerator(Request.Method) ? 1 : std::max(1, threads);
  }

  void Start() {
    if (Summary.Mode == TSetFitMode::Global) {
      Summary.Shared = SharedParameters(Table, Model);
      Global = std::make_unique<TSetRun>(*this, -1);
      Global->Model.CompileCopyOf(Model);
      Global->Loss.CompileCopyOf(Loss);
      Global->Run = std::make_unique<TFitRun>(Request, *Global, Table, Global->Model, Global->Loss);
      if (!Global->Run->Started()) RunEnded(*Global);
      return;
    }
    StartSeparate();
  }

  // The separate fits of every set from the table's values as they are now.
  void StartSeparate() {
    Separate.clear();
    for (int set = 0; set < SetCount(Table); ++set) {
      auto run = std::make_unique<TSetRun>(*this, set);
      run->Table = std::make_unique<TData>(SetTable(Table, set, Rows[static_cast<std::size_t>(set)]));
      run->Model.CompileCopyOf(Model);
      run->Loss.CompileCopyOf(Loss);
      Separate.push_back(std::move(run));
    }
    Next = 0;
    Running = 0;
    StartPending();
  }

  void StartPending() {
    while (!Terminated && Running < Parallel && Next < Separate.size()) {
      TSetRun& run = *Separate[Next++];
      ++Running;
      run.Run = std::make_unique<TFitRun>(Request, run, *run.Table, run.Model, run.Loss);
      if (!run.Run->Started()) RunEnded(run);
    }
    if (Running == 0) SeparateEnded();
  }

  void RunEnded(TSetRun& run) {
    run.Done = true;
    if (run.Set < 0) {
      GlobalEnded();
      return;
    }
    --Running;
    // Inside the end report of a run; its successor starts at once.
    StartPending();
  }

  void GlobalEnded() {
    const TRunSummary& run = Global->Run->Summary();
    Summary.Run = run;
    Summary.Success = run.Started && run.Success;
    // A stopped run ends on its best point, which has its figures as a stopped run of one
    // set has; only the comparison's separate fits are not started then.
    if (!Summary.Success) {
      Finish();
      return;
    }
    // The statistics by blocks and the row results take a while for many sets: they are
    // formed on a thread of their own (the run has ended, nothing else touches the table or
    // the model until the fit ends), and the fit goes on in the main thread after them.
    StatisticsWork = true;
    RunThreads().Start([this] {
      TSetsStatistics stats;
      std::vector<TSetFit> sets;
      std::vector<TRowResult> rows;
      try {
        // The owner may read the table meanwhile (a save, WithStateLocked), while forming a
        // set's table moves the rows out of it for a moment: both hold TableMutex. Released
        // before the main thread is called, which may be waiting for it.
        const std::lock_guard<std::mutex> lock(TableMutex);
        stats = GlobalStatistics(Table, Global->Model, Request.Loss);
        sets = GlobalSets(stats);
        rows = SetRowResults(Table, Global->Model, sets);
      } catch (...) {
        // Out of memory: the fit stands without its figures.
        stats = {};
        sets.clear();
        rows.clear();
      }
      try {
        MainThreadQueue().Synchronize(
            [&] { GlobalFiguresFormed(stats, std::move(sets), std::move(rows)); });
      } catch (...) {
        // The receiver threw in the main thread; the job must not throw.
      }
      StatisticsWork = false;
      MainThreadQueue().Notify();
    });
  }

  // Each set's name, rows, values and (when formed) statistics after the global run.
  std::vector<TSetFit> GlobalSets(const TSetsStatistics& stats) const {
    std::vector<TSetFit> sets;
    for (int set = 0; set < SetCount(Table); ++set) {
      TSetFit fit = NamedSet(set);
      if (static_cast<std::size_t>(set) < stats.Sets.size())
        fit.Statistics = stats.Sets[static_cast<std::size_t>(set)];
      fit.Values = SetValues(Table, set, Global->Model);
      sets.push_back(std::move(fit));
    }
    return sets;
  }

  void GlobalFiguresFormed(const TSetsStatistics& stats, std::vector<TSetFit> sets,
                           std::vector<TRowResult> rows) {
    if (!stats.Sets.empty()) Summary.Global = stats.Global;
    Summary.Sets = sets.empty() ? GlobalSets(stats) : std::move(sets);
    Summary.RowResults = std::move(rows);
    if (Summary.Shared.empty() || !Summary.Global || Terminated) {
      Finish();
      return;
    }
    ComparisonRuns = true;
    StartSeparate();
  }

  // Every separate run has ended (or none could start).
  void SeparateEnded() {
    if (Finished) return;
    if (ComparisonRuns) {
      std::vector<TFitStatistics> separate;
      std::vector<double> sumW;
      bool ok = true;
      for (const auto& run : Separate) {
        const TRunSummary& s = run->Run ? run->Run->Summary() : TRunSummary{};
        ok = ok && run->Run && s.Started && s.Success && s.Statistics;
        if (ok) {
          separate.push_back(*s.Statistics);
          sumW.push_back(run->Table->SumW);
        }
      }
      if (ok) {
        Summary.Comparison = CompareSharing(*Summary.Global, separate, sumW, Table.SumW);
      } else {
        Summary.Comparison.emplace().Refusal =
            "The separate fits of the sets did not all succeed, so sharing cannot be tested.";
      }
      Finish();
      return;
    }
    Summary.Success = !Separate.empty();
    Summary.Sets.clear();
    for (const auto& run : Separate) {
      TSetFit fit = NamedSet(run->Set);
      if (run->Run) fit.Run = run->Run->Summary();
      const bool success = run->Run && fit.Run.Started && fit.Run.Success;
      Summary.Success = Summary.Success && success;
      if (success) {
        // The set's own values become the set's start values in the document.
        Table.SetParams.resize(std::max(Table.SetParams.size(), static_cast<std::size_t>(run->Set) + 1));
        Table.SetParams[static_cast<std::size_t>(run->Set)].Values = run->Table->LastParams;
        fit.Values = run->Table->LastParams;
        fit.Statistics = fit.Run.Statistics ? *fit.Run.Statistics
                                            : StatisticsAtModel(*run->Table, run->Model, Request.Loss);
      } else {
        fit.Statistics = MissingStatistics({}, TStatisticsGap::NoFreeParameters);
      }
      Summary.Sets.push_back(std::move(fit));
    }
    if (Summary.Success) Summary.RowResults = SeparateRowResults();
    Finish();
  }

  TSetFit NamedSet(int set) const {
    TSetFit fit;
    fit.Set = set;
    fit.Name = SetName(Table, set);
    for (const int row : Rows[static_cast<std::size_t>(set)])
      if (!Table.Rows[static_cast<std::size_t>(row)].Excluded()) ++fit.Rows;
    return fit;
  }

  // Each set's rows by its own run's model, placed at their rows of the document.
  std::vector<TRowResult> SeparateRowResults() {
    std::vector<TRowResult> results(static_cast<std::size_t>(Table.RowCount));
    for (std::size_t i = 0; i < Separate.size(); ++i) {
      TSetRun& run = *Separate[i];
      std::vector<TRowResult> own = ComputeRowResults(*run.Table, run.Model);
      const TFitStatistics& stats = Summary.Sets[i].Statistics;
      if (stats.Available()) AddBands(own, *run.Table, run.Model, stats);
      const std::vector<int>& rows = Rows[static_cast<std::size_t>(run.Set)];
      for (std::size_t r = 0; r < rows.size(); ++r)
        results[static_cast<std::size_t>(rows[r])] = own[r];
    }
    return results;
  }

  void Finish() {
    if (Finished) return;
    Finished = true;
    MainThreadQueue().Notify();
    Receiver.SetsFitEnded(Summary);
  }

  TRunRequest Request;
  ISetsFitReceiver& Receiver;
  TData& Table;
  const std::vector<std::vector<int>> Rows;  // the table rows of each set
  TFormula Model;
  TFormula Loss;
  int Parallel = 1;
  std::unique_ptr<TSetRun> Global;
  std::vector<std::unique_ptr<TSetRun>> Separate;
  std::size_t Next = 0;  // the next separate run to start
  int Running = 0;
  bool ComparisonRuns = false;  // the separate runs are those of a global fit's comparison
  // The thread of the global fit's statistics has not yet returned.
  std::atomic<bool> StatisticsWork{false};
  // Held by that thread while it reads the table, and by WithStateLocked meanwhile.
  std::mutex TableMutex;
  bool Terminated = false;
  std::string StopCause;
  bool Finished = false;
  TSetsFitSummary Summary;
};

void TSetRun::RunProgress(const TProgress& progress) {
  Owner.Receiver.SetsFitProgress(Set, progress);
}

void TSetRun::RunError(const std::string& message) {
  Owner.Receiver.SetsFitError(
      Set < 0 ? message
              : "Data set " + SetName(Owner.Table, Set) + ": " + message);
}

void TSetRun::EndOfRun(TFormula&, bool) {
  Owner.RunEnded(*this);
}

TSetsFit::TSetsFit(const TRunRequest& request, ISetsFitReceiver& receiver, TData& table,
                   const TFormula& model, const TFormula& loss)
    : impl_(std::make_unique<TImpl>(request, receiver, table, model, loss)) {
  impl_->Start();
}

TSetsFit::~TSetsFit() {
  Terminate();
  WaitFor();
}

void TSetsFit::Terminate(const std::string& cause) {
  TImpl& impl = *impl_;
  impl.Terminated = true;
  const auto stop = [&cause](TSetRun* run) {
    if (run == nullptr || !run->Run || run->Done) return;
    if (cause.empty()) {
      run->Run->Terminate();
    } else {
      run->Run->Terminate(cause);
    }
  };
  stop(impl.Global.get());
  for (const auto& run : impl.Separate) stop(run.get());
}

void TSetsFit::WaitFor() {
  TImpl* impl = impl_.get();
  MainThreadQueue().ServeUntil([impl] { return impl->Finished && !impl->StatisticsWork.load(); });
  // The last run may still be leaving its end report; each waits for its own thread.
  if (impl->Global && impl->Global->Run) impl->Global->Run->WaitFor();
  for (const auto& run : impl->Separate)
    if (run->Run) run->Run->WaitFor();
}

bool TSetsFit::Finished() const {
  return impl_->Finished;
}

void TSetsFit::WithStateLocked(const std::function<void()>& read) {
  const TSetRun* global = impl_->Global.get();
  if (global != nullptr && global->Run && !global->Done) {
    global->Run->WithStateLocked(read);
  } else if (impl_->StatisticsWork.load()) {
    const std::lock_guard<std::mutex> lock(impl_->TableMutex);
    read();
  } else {
    read();
  }
}

const TSetsFitSummary& TSetsFit::Summary() const {
  return impl_->Summary;
}

std::string SetsEndOfRunText(const TSetsFitSummary& summary) {
  if (summary.Mode == TSetFitMode::Global) return EndOfRunText(summary.Run);
  std::string text;
  for (const TSetFit& set : summary.Sets) {
    std::string box = EndOfRunText(set.Run);
    for (std::size_t at = box.find('\n'); at != std::string::npos; at = box.find('\n', at))
      box.replace(at, 1, ", ");
    if (!text.empty()) text += "\n";
    text += "Data set " + set.Name + ": " + box;
  }
  return text;
}

}  // namespace sa
