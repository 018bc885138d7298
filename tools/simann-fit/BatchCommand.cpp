// "batch": one model fitted to every group of a table, each group on its own, on all cores,
// one result line per group written in the groups' order. Groups are read and fitted in
// runs of a few thousand, so memory follows the run, not the table.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BatchTable.h"
#include "CommandLine.h"
#include "Commands.h"
#include "FitOptions.h"
#include "HelpText.h"
#include "JsonWriter.h"
#include "LibraryModel.h"
#include "NumberFormat.h"
#include "ProgressLine.h"
#include "base/AsciiCase.h"
#include "base/FileNames.h"
#include "base/Messages.h"
#include "batch/CurveModel.h"
#include "batch/FitMany.h"
#include "data/Results.h"
#include "data/TableImport.h"
#include "files/TableFile.h"
#include "models/ModelUse.h"

namespace sa::cli {
namespace {

using batch::TCurveModel;
using batch::TCurveOptions;
using batch::TCurveResult;

// Groups fitted together between two writes of the output.
constexpr std::size_t kRunGroups = 4096;

struct TBatchOptions {
  std::string Data;
  TBatchColumnChoice Columns;
  std::string Model;
  std::string ModelLibrary;         // --model-library: a library model's id
  std::vector<TAssignment> Starts;  // --start
  std::string StartsFile;           // --starts
  std::vector<std::string> Fixes;
  std::vector<TBoundsOption> Bounds;
  int Loss = 0;
  std::string Out;
  int Threads = 0;
  int ShardIndex = 1;  // 1-based
  int ShardCount = 1;
  bool Resume = false;
  std::optional<double> Tolerance;
  std::optional<int> MaxIterations;
};

bool EndsWith(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() &&
         EqualsIgnoringCase(std::string_view(text).substr(text.size() - ending.size()), ending);
}

std::optional<TBatchOptions> ParseOptions(std::vector<std::string> args) {
  TBatchOptions o;
  std::vector<std::string> files;
  TArgCursor cursor(std::move(args));
  while (!cursor.AtEnd()) {
    if (!cursor.NextIsOption()) {
      if (!cursor.AtEnd()) files.push_back(cursor.Take());
      continue;
    }
    if (cursor.Flag("--help") || cursor.Flag("-h")) {
      std::fputs(BatchHelp(), stdout);
      return std::nullopt;
    }
    if (auto v = cursor.Option("--group")) {
      o.Columns.Group = *v;
    } else if (auto x = cursor.Option("--x")) {
      AddColumns(o.Columns.X, *x);
    } else if (auto y = cursor.Option("--y")) {
      o.Columns.Y = *y;
    } else if (auto w = cursor.Option("--w")) {
      o.Columns.W = *w;
    } else if (auto m = cursor.Option("--model")) {
      o.Model = *m;
    } else if (auto id = cursor.Option("--model-library")) {
      o.ModelLibrary = *id;
    } else if (auto method = cursor.Option("--method")) {
      if (*method != "5" && !EqualsIgnoringCase(*method, "levenberg-marquardt")) {
        throw TUsageError("--method: batch fits by Levenberg-Marquardt (levenberg-marquardt or 5), not '" +
                          *method + "'");
      }
    } else if (auto s = cursor.Option("--start")) {
      o.Starts.push_back(ParseAssignment("--start", *s));
    } else if (auto f = cursor.Option("--starts")) {
      o.StartsFile = *f;
    } else if (auto fix = cursor.Option("--fix")) {
      o.Fixes.push_back(*fix);
    } else if (auto b = cursor.Option("--bounds")) {
      o.Bounds.push_back(ParseBoundsOption(*b));
    } else if (auto l = cursor.Option("--loss")) {
      o.Loss = static_cast<int>(IntegerInRange("--loss", *l, 0, 2));
      if (o.Loss == 1) throw TUsageError("--loss: batch minimises loss 0 (squares) or 2 (weighted squares)");
    } else if (auto out = cursor.Option("--out")) {
      o.Out = *out;
    } else if (auto t = cursor.Option("--threads")) {
      o.Threads = static_cast<int>(IntegerInRange("--threads", *t, 1, 4096));
    } else if (auto shard = cursor.Option("--shard")) {
      const std::size_t slash = shard->find('/');
      const std::optional<std::int64_t> i = ParseInteger(shard->substr(0, slash));
      const std::optional<std::int64_t> n =
          slash == std::string::npos ? std::nullopt : ParseInteger(shard->substr(slash + 1));
      if (!i || !n || *n < 1 || *i < 1 || *i > *n || *n > 1000000) {
        throw TUsageError("--shard takes I/N with 1 <= I <= N, not '" + *shard + "'");
      }
      o.ShardIndex = static_cast<int>(*i);
      o.ShardCount = static_cast<int>(*n);
    } else if (cursor.Flag("--resume")) {
      o.Resume = true;
    } else if (auto tol = cursor.Option("--tolerance")) {
      const std::optional<double> v = ParseFiniteNumber(*tol);
      if (!v || !(*v > 0.0)) throw TUsageError("--tolerance takes a number > 0, not '" + *tol + "'");
      o.Tolerance = *v;
    } else if (auto it = cursor.Option("--max-iterations")) {
      o.MaxIterations = static_cast<int>(IntegerInRange("--max-iterations", *it, 1, 2147483646));
    } else {
      throw TUsageError("unknown option '" + cursor.Take() + "'");
    }
  }
  if (files.size() != 1) throw TUsageError("batch takes one table file");
  o.Data = files.front();
  if (o.Columns.Group.empty()) throw TUsageError("--group COL is needed: the column that tells the curves apart");
  if (o.Model.empty() == o.ModelLibrary.empty()) {
    throw TUsageError("give the model by --model 'FORMULA' or by --model-library ID (one of the two)");
  }
  if (o.Out.empty()) throw TUsageError("--out OUT.csv or OUT.jsonl is needed");
  if (!EndsWith(o.Out, ".csv") && !EndsWith(o.Out, ".jsonl")) {
    throw TUsageError("--out: the name must end in .csv or .jsonl");
  }
  if (o.Loss == 2 && !o.Columns.W) throw TUsageError("--loss 2 weighs the rows: give --w COL");
  if (SameFile(o.Data, o.Out) || (!o.StartsFile.empty() && SameFile(o.StartsFile, o.Out))) {
    throw TUsageError("--out names a file the command reads");
  }
  return o;
}

int ParameterOf(const TCurveModel& model, const std::string& name, const char* option) {
  const int p = model.ParameterIndex(name);
  if (p < 0) {
    std::string list;
    for (const std::string& n : model.Parameters) list += (list.empty() ? "" : ", ") + n;
    throw TUsageError(std::string(option) + ": '" + name + "' is not a parameter of the model (" + list + ")");
  }
  return p;
}

TCurveOptions CurveOptions(const TBatchOptions& o, const TCurveModel& model,
                           const models::TLibraryModel* library) {
  const std::size_t p = model.Parameters.size();
  TCurveOptions options;
  if (library != nullptr) {
    // The model's natural bounds, which --bounds may replace parameter by parameter.
    options.Lower.assign(p, -INFINITY);
    options.Upper.assign(p, INFINITY);
    for (const models::TModelParameter& parameter : library->Parameters) {
      const auto j = static_cast<std::size_t>(model.ParameterIndex(parameter.Name));
      if (parameter.Lower) options.Lower[j] = *parameter.Lower;
      if (parameter.Upper) options.Upper[j] = *parameter.Upper;
    }
  }
  options.Weighted = o.Loss == 2;
  if (o.Tolerance) options.Tolerance = *o.Tolerance;
  if (o.MaxIterations) options.MaxIterations = *o.MaxIterations;
  if (!o.Fixes.empty()) {
    options.Fixed.assign(p, false);
    for (const std::string& f : o.Fixes) options.Fixed[static_cast<std::size_t>(ParameterOf(model, f, "--fix"))] = true;
  }
  if (!o.Bounds.empty()) {
    if (options.Lower.empty()) {
      options.Lower.assign(p, -INFINITY);
      options.Upper.assign(p, INFINITY);
    }
    for (const TBoundsOption& b : o.Bounds) {
      const auto j = static_cast<std::size_t>(ParameterOf(model, b.Name, "--bounds"));
      options.Lower[j] = b.Lower.value_or(-INFINITY);
      options.Upper[j] = b.Upper.value_or(INFINITY);
    }
  }
  const std::string refusal = options.Validate(static_cast<int>(p));
  if (!refusal.empty()) throw TUsageError(refusal);
  return options;
}

// Start values by group from a table with the group column and a column per parameter
// (by header name, ignoring case); parameters without a column, and groups the table lacks,
// keep the common start.
std::unordered_map<std::string, std::vector<double>> ReadStartsFile(
    const std::string& file, const std::string& groupColumn, const TCurveModel& model,
    const std::vector<double>& common) {
  const std::string text = ReadTableText(file);
  const TTableFormat format = DetectTableFormat(text);
  const TTextTable table = SplitTable(text, format);
  const std::optional<int> group = FindColumn(table, groupColumn);
  if (!group) throw TError(file + ": no column '" + groupColumn + "' for the groups");
  std::vector<std::pair<std::size_t, std::size_t>> columns;  // (parameter, column)
  for (std::size_t c = 0; c < table.Header.size(); ++c) {
    const int p = model.ParameterIndex(table.Header[c]);
    if (p >= 0) columns.emplace_back(static_cast<std::size_t>(p), c);
  }
  // The split has read every cell's number already; only the group's text is taken again.
  std::unordered_map<std::string, std::vector<double>> starts;
  starts.reserve(table.Records.size());
  for (std::size_t r = 0; r < table.Records.size(); ++r) {
    if (table.Cell(r, *group).Kind == TCellKind::Missing) continue;
    std::vector<double> s = common;
    for (const auto& [p, c] : columns) {
      const TTextCell cell = table.Cell(r, static_cast<int>(c));
      if (cell.Kind == TCellKind::Missing || cell.Kind == TCellKind::Empty) continue;
      if (cell.Kind != TCellKind::Number) {
        TCellProblem problem{table.Records[r].Line, static_cast<int>(c) + 1,
                             TCellFault::NotANumber,
                             table.CellText(r, static_cast<int>(c)).substr(0, 40)};
        throw TError(file + ": " + ProblemText(problem));
      }
      s[p] = cell.Number;
    }
    starts.emplace(table.CellText(r, *group), std::move(s));
  }
  return starts;
}

// "Groups done: …" rewritten in place on a terminal's stderr, at most ten times a second.
class TBatchProgress {
 public:
  explicit TBatchProgress(bool enabled) : enabled_(enabled) {}
  void Show(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    if (!enabled_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
    std::fputs(("\r" + text + "\x1b[K").c_str(), stderr);
    shown_ = true;
    last_ = now;
  }
  void Clear() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// A group's start values by the library model's rule, its --start values put over them;
// a group the rule refuses gets the refusal as its problem (and its line as status).
std::vector<double> LibraryStart(const models::TLibraryModel& library, const TCurveModel& model,
                                 TBatchGroup& group, const TBatchOptions& o) {
  TData table(static_cast<int>(group.Y.size()), 1);
  table.VarNames = model.Variables;
  for (std::size_t r = 0; r < group.Y.size(); ++r) {
    TDataRec& row = table.GetRow(static_cast<int>(r));
    row.X[0] = group.X[0][r];
    row.Y = group.Y[r];
    row.W = group.W.empty() ? 1.0 : group.W[r];
  }
  const models::TStartGuess guess = models::GuessStartValues(library, table, o.Loss == 2);
  std::vector<double> start(model.Parameters.size(), 0.0);
  if (!guess.Refusal.empty()) {
    group.Problem = guess.Refusal;
    return start;
  }
  for (const TLastParam& value : guess.Values) {
    const int j = model.ParameterIndex(value.Name);
    if (j >= 0) start[static_cast<std::size_t>(j)] = value.Value;
  }
  for (const TAssignment& s : o.Starts) {
    start[static_cast<std::size_t>(model.ParameterIndex(s.Name))] = s.Value;
  }
  return start;
}

std::string CsvHeader(const TCurveModel& model) {
  std::string line = "group,status,iterations,evaluations,seconds,rss,r2";
  for (const std::string& p : model.Parameters) line += "," + CsvCell(p) + "," + CsvCell(p + "_stderr");
  return line + "\n";
}

void AppendInteger(std::string& out, int value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendJsonNumber(std::string& out, double v) {
  if (std::isfinite(v)) {
    AppendNumber(out, v);
  } else {
    out += "null";
  }
}

// The result lines of a batch, formed straight into the output text (no string per cell).
class TLineWriter {
 public:
  TLineWriter(const TCurveModel& model, bool json) : json_(json) {
    for (const std::string& p : model.Parameters) quotedNames_.push_back(JsonQuote(p));
  }

  void Append(std::string& out, const std::string& key, const std::string& status,
              const TCurveResult& r) const {
    if (json_) {
      AppendJson(out, key, status, r);
    } else {
      AppendCsv(out, key, status, r);
    }
  }

 private:
  void AppendCsv(std::string& out, const std::string& key, const std::string& status,
                 const TCurveResult& r) const {
    out += CsvCell(key);
    out += ',';
    out += CsvCell(status);
    out += ',';
    AppendInteger(out, r.Iterations);
    out += ',';
    AppendInteger(out, r.Evaluations);
    out += ',';
    AppendShortest(out, r.Seconds);
    out += ',';
    AppendNumber(out, r.Rss);
    out += ',';
    AppendNumber(out, r.R2);
    for (std::size_t j = 0; j < quotedNames_.size(); ++j) {
      out += ',';
      AppendNumber(out, r.Params[j]);
      out += ',';
      AppendNumber(out, r.StdErr[j]);
    }
    out += '\n';
  }

  void AppendJson(std::string& out, const std::string& key, const std::string& status,
                  const TCurveResult& r) const {
    out += "{\"group\":";
    out += JsonQuote(key);
    out += ",\"status\":";
    out += JsonQuote(status);
    out += ",\"parameters\":{";
    for (std::size_t j = 0; j < quotedNames_.size(); ++j) {
      if (j) out += ',';
      out += quotedNames_[j];
      out += ':';
      AppendJsonNumber(out, r.Params[j]);
    }
    out += "},\"iterations\":";
    AppendInteger(out, r.Iterations);
    out += ",\"evaluations\":";
    AppendInteger(out, r.Evaluations);
    out += ",\"seconds\":";
    AppendShortest(out, r.Seconds);
    out += ",\"statistics\":{\"rss\":";
    AppendJsonNumber(out, r.Rss);
    out += ",\"r2\":";
    AppendJsonNumber(out, r.R2);
    out += ",\"parameters\":{";
    for (std::size_t j = 0; j < quotedNames_.size(); ++j) {
      if (j) out += ',';
      out += quotedNames_[j];
      out += ":{\"value\":";
      AppendJsonNumber(out, r.Params[j]);
      out += ",\"stderr\":";
      AppendJsonNumber(out, r.StdErr[j]);
      out += '}';
    }
    out += "}}}\n";
  }

  bool json_;
  std::vector<std::string> quotedNames_;
};

// The groups an earlier run wrote to out, each as the output writes it (its CSV cell or
// JSON string, quotes included). A last line without its line break (the run was ended
// while writing it) is cut off, so the file ends with whole lines only.
std::unordered_set<std::string> GroupsDone(const std::string& out, bool json) {
  std::unordered_set<std::string> done;
  std::ifstream in(out, std::ios::binary);
  if (!in) return done;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::size_t lastBreak = text.rfind('\n');
  const std::size_t whole = lastBreak == std::string::npos ? 0 : lastBreak + 1;
  if (whole < text.size()) {
    text.resize(whole);
    std::ofstream cut(out, std::ios::binary | std::ios::trunc);
    cut << text;
    if (!cut) throw TError(out + ": cannot be written");
  }
  const std::string_view prefix = json ? "{\"group\":" : "";
  std::size_t pos = 0;
  bool header = !json;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (header || line.substr(0, prefix.size()) != prefix) {
      header = false;
      continue;
    }
    const std::string_view rest = line.substr(prefix.size());
    std::size_t i = 0;
    if (!rest.empty() && rest[0] == '"') {
      // A quoted token ends at the quote that is neither escaped (JSON: \") nor doubled
      // (CSV: "").
      for (i = 1; i < rest.size(); ++i) {
        if (json && rest[i] == '\\') {
          ++i;
        } else if (rest[i] == '"') {
          if (!json && i + 1 < rest.size() && rest[i + 1] == '"') {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      }
    } else {
      i = std::min(rest.find(','), rest.size());
    }
    done.emplace(rest.substr(0, i));
  }
  return done;
}

// Runs of groups from one thread to the next (the reader to the fits, the fits to the
// writer); at most two wait, so memory stays at a few runs whatever the table's length.
template <typename TRun>
class TRunQueue {
 public:
  void Push(TRun run) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return runs_.size() < 2 || stopped_; });
    if (stopped_) return;
    runs_.push_back(std::move(run));
    changed_.notify_all();
  }
  // The producer is done; failure, when set, is why.
  void Finish(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    failure_ = failure;
    changed_.notify_all();
  }
  // The consumer gives up (the output cannot be written): the producer ends at its next run.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    runs_.clear();
    changed_.notify_all();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  // The next run, or nothing once the producer has finished and every run is taken (failure
  // then holds what ended it, if anything did).
  std::optional<TRun> Pop(std::exception_ptr& failure) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !runs_.empty() || finished_; });
    if (runs_.empty()) {
      failure = failure_;
      return std::nullopt;
    }
    TRun run = std::move(runs_.front());
    runs_.pop_front();
    changed_.notify_all();
    return run;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TRun> runs_;
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

std::string Clock(double seconds) {
  const long long s = std::llround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

int BatchCommand(std::vector<std::string> args) {
  std::optional<TBatchOptions> parsed;
  try {
    parsed = ParseOptions(std::move(args));
    if (!parsed) return ExitSuccess;
  } catch (const TUsageError& e) {
    return ReportUsageError("batch", e.what());
  }
  const TBatchOptions& o = *parsed;
  const bool json = EndsWith(o.Out, ".jsonl");
  std::optional<TBatchTable> table;
  TCurveModel model;
  const models::TLibraryModel* library = nullptr;
  TCurveOptions curveOptions;
  std::vector<double> common;
  std::unordered_map<std::string, std::vector<double>> starts;
  try {
    table.emplace(o.Data, o.Columns);
    std::string text = o.Model;
    if (!o.ModelLibrary.empty()) {
      library = &LibraryModelById(o.ModelLibrary);
      if (table->Columns().VariableNames.size() != 1) {
        throw TUsageError("--model-library: a library model has one variable; give one --x column");
      }
      text = models::FormulaOver(*library, table->Columns().VariableNames.front());
    }
    try {
      model = batch::CompileCurveModel(text, table->Columns().VariableNames);
    } catch (const TError& e) {
      throw TUsageError(std::string("--model: ") + e.what());
    }
    curveOptions = CurveOptions(o, model, library);
    common.assign(model.Parameters.size(), 0.0);
    for (const TAssignment& s : o.Starts) {
      common[static_cast<std::size_t>(ParameterOf(model, s.Name, "--start"))] = s.Value;
    }
    if (o.StartsFile.empty()) {
      table->ListGroups();
    } else {
      // The table's first pass and the start file's reading, side by side.
      std::exception_ptr listFailure;
      std::thread lister([&] {
        try {
          table->ListGroups();
        } catch (...) {
          listFailure = std::current_exception();
        }
      });
      try {
        starts = ReadStartsFile(o.StartsFile, o.Columns.Group, model, common);
      } catch (...) {
        lister.join();
        throw;
      }
      lister.join();
      if (listFailure) std::rethrow_exception(listFailure);
    }
  } catch (const TUsageError& e) {
    return ReportUsageError("batch", e.what());
  } catch (const TError& e) {
    ShowError(e.what());
    return ExitFileError;
  }

  std::unordered_set<std::string> done;
  if (o.Resume) done = GroupsDone(o.Out, json);
  auto written = [&](const std::string& key) { return json ? JsonQuote(key) : CsvCell(key); };
  const bool append = o.Resume && std::ifstream(o.Out).good();
  std::FILE* out = std::fopen(o.Out.c_str(), append ? "ab" : "wb");
  if (out == nullptr) {
    ShowError(o.Out + ": cannot be written");
    return ExitFileError;
  }
  if (!json && (!append || std::ftell(out) == 0)) std::fputs(CsvHeader(model).c_str(), out);

  const auto total = static_cast<int>(table->GroupKeys().size());
  int toFit = 0;
  for (int g = 0; g < total; ++g) {
    if (g % o.ShardCount == o.ShardIndex - 1 && !done.count(written(table->GroupKeys()[static_cast<std::size_t>(g)]))) ++toFit;
  }
  TBatchProgress progress(TProgressLine::StderrIsTerminal());
  const auto began = std::chrono::steady_clock::now();

  // A run's groups, their start values and their results, from the fits to the writer.
  struct TFittedRun {
    std::vector<TBatchGroup> Groups;
    std::vector<const std::vector<double>*> Starts;  // into the start file's, or common
    std::vector<std::vector<double>> RuleStarts;     // the library rule's, for groups it lacks
    std::vector<TCurveResult> Results;
  };
  // Per group no more is allocated here than its result: the start is the start file's or
  // the common one in place (only a library rule's start is a vector of its own), and the
  // groups' column pointers share one vector.
  const std::size_t variables = model.Variables.size();
  auto fit = [&](std::vector<TBatchGroup> run) {
    TFittedRun fitted;
    fitted.Results.resize(run.size());
    fitted.Starts.assign(run.size(), &common);
    std::vector<const double*> columns(run.size() * variables);
    std::vector<int> clean;
    clean.reserve(run.size());
    if (library != nullptr) fitted.RuleStarts.reserve(run.size());  // so that none moves
    for (std::size_t i = 0; i < run.size(); ++i) {
      const auto s = starts.find(run[i].Key);
      if (s != starts.end()) fitted.Starts[i] = &s->second;
      if (library != nullptr && s == starts.end() && run[i].Problem.empty()) {
        fitted.Starts[i] = &fitted.RuleStarts.emplace_back(LibraryStart(*library, model, run[i], o));
      }
      for (std::size_t v = 0; v < variables; ++v) columns[i * variables + v] = run[i].X[v].data();
      if (run[i].Problem.empty()) clean.push_back(static_cast<int>(i));
    }
    batch::FitCurves(
        model, curveOptions, static_cast<int>(clean.size()), o.Threads,
        [&](int k) {
          const auto i = static_cast<std::size_t>(clean[static_cast<std::size_t>(k)]);
          const TBatchGroup& g = run[i];
          return batch::TCurveView{std::span<const double* const>(columns.data() + i * variables, variables),
                                   g.Y.data(), g.W.empty() ? nullptr : g.W.data(),
                                   static_cast<int>(g.Y.size()), *fitted.Starts[i]};
        },
        [&](int k, TCurveResult& r) {
          fitted.Results[static_cast<std::size_t>(clean[static_cast<std::size_t>(k)])] = std::move(r);
        });
    fitted.Groups = std::move(run);
    return fitted;
  };

  // The lines of a run are formed and written on a thread of their own, so that the next
  // run's fits go on meanwhile; the runs reach it, and the file, in order.
  const TLineWriter lines(model, json);
  TRunQueue<TFittedRun> toWrite;
  std::atomic<bool> writeFailed{false};
  std::thread writer([&] {
    int done = 0;
    std::string text;
    std::exception_ptr none;
    while (std::optional<TFittedRun> run = toWrite.Pop(none)) {
      text.clear();
      for (std::size_t i = 0; i < run->Groups.size(); ++i) {
        TCurveResult& r = run->Results[i];
        const TBatchGroup& g = run->Groups[i];
        if (!g.Problem.empty()) {
          r.Params = *run->Starts[i];
          r.StdErr.assign(model.Parameters.size(), NAN);
          r.Rss = r.R2 = NAN;
          lines.Append(text, g.Key, g.Problem, r);
        } else {
          lines.Append(text, g.Key, batch::StatusText(r), r);
        }
      }
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        writeFailed = true;
        toWrite.Stop();
        return;
      }
      done += static_cast<int>(run->Groups.size());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const double rate = seconds > 0 ? done / seconds : 0.0;
      progress.Show("Groups done: " + std::to_string(done) + " of " + std::to_string(toFit) + ", " +
                    std::to_string(std::llround(rate)) + " fits/s, " +
                    Clock(rate > 0 ? (toFit - done) / rate : 0.0) + " left");
    }
  });

  // The table is read on a thread of its own, a run of groups ahead of the fits, so reading
  // and fitting overlap; the fits stay on this thread.
  TRunQueue<std::vector<TBatchGroup>> queue;
  std::thread reader([&] {
    try {
      TBatchGroup g;
      std::vector<TBatchGroup> next;
      while (!queue.Stopped() && table->Next(g)) {
        if (g.Index % o.ShardCount != o.ShardIndex - 1 || done.count(written(g.Key))) continue;
        next.push_back(std::move(g));
        g = {};
        if (next.size() >= kRunGroups) {
          queue.Push(std::move(next));
          next.clear();
        }
      }
      if (!next.empty()) queue.Push(std::move(next));
      queue.Finish(nullptr);
    } catch (...) {
      queue.Finish(std::current_exception());
    }
  });
  std::exception_ptr readFailure;
  while (std::optional<std::vector<TBatchGroup>> groups = queue.Pop(readFailure)) {
    if (writeFailed) {
      queue.Stop();
      continue;
    }
    toWrite.Push(fit(std::move(*groups)));
  }
  toWrite.Finish(nullptr);
  writer.join();
  reader.join();
  if (readFailure) {
    progress.Clear();
    std::fclose(out);
    try {
      std::rethrow_exception(readFailure);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    return ExitFileError;
  }
  progress.Clear();
  if (std::fclose(out) != 0) writeFailed = true;
  if (writeFailed) {
    ShowError(o.Out + ": cannot be written");
    return ExitFileError;
  }
  return ExitSuccess;
}

}  // namespace sa::cli
