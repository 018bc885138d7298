// "compare": the fits two projects hold, as their last parameter values give them, compared
// by the F test (when one is nested in the other), AICc and the Akaike weights.

#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "Document.h"
#include "HelpText.h"
#include "JsonWriter.h"
#include "NumberFormat.h"
#include "base/Messages.h"
#include "engine/context/RunContext.h"
#include "uncertainty/CompareFits.h"

namespace sa::cli {
namespace {

// Compares the fits stored in two projects and prints the outcome as text or JSON. CompareCommand
// reads the arguments, loads both documents, compiles each formula and gives it the stored last
// parameters, then passes the pairs to CompareFits. Only a comparison that is Ok reaches
// CompareText or CompareJson, so each failure leaves standard output empty and is told by the exit
// code: usage, file or run.
std::string CompareText(const TFitComparison& c, const std::string& a, const std::string& b) {
  const TModelComparison& m = c.Comparison;
  std::string out;
  // Each tuple ties one model's label to its own figures, so a single body prints both lines, A
  // before B.
  for (const auto& [name, stats, aicc, weight] :
       {std::tuple{a, &c.A, m.AiccA, m.WeightA}, std::tuple{b, &c.B, m.AiccB, m.WeightB}}) {
    out += "model " + name + ": " + std::to_string(stats->FreeParameters) +
           " parameters, residual sum of squares " + FormatNumber(stats->Rss) + ", AICc " +
           FormatNumber(aicc) + ", Akaike weight " + FormatNumber(weight) + "\n";
  }
  out += "delta AICc (B - A): " + FormatNumber(m.DeltaAicc) + "\n";
  if (m.Nested)
    out += "F: " + FormatNumber(m.F) + " (" + std::to_string(m.DofNumerator) + ", " +
           std::to_string(m.DofDenominator) + " degrees of freedom), p: " + FormatNumber(m.P) +
           "\n";
  out += m.AiccWords + "\n";
  if (!m.FWords.empty()) out += m.FWords + "\n";
  return out;
}

// Every key is written in either case: without nesting "f", "f_dof" and "p" are null, so a reader
// can rely on the same keys. Pairs stand in the order A, B.
std::string CompareJson(const TModelComparison& m) {
  TJsonWriter json;
  json.BeginObject();
  json.Key("nested");
  json.Bool(m.Nested);
  json.Key("f");
  m.Nested ? json.Number(m.F) : json.Null();
  json.Key("f_dof");
  if (m.Nested) {
    json.BeginArray();
    json.Integer(m.DofNumerator);
    json.Integer(m.DofDenominator);
    json.EndArray();
  } else {
    json.Null();
  }
  json.Key("p");
  m.Nested ? json.Number(m.P) : json.Null();
  json.Key("aicc");
  json.BeginArray();
  json.Number(m.AiccA);
  json.Number(m.AiccB);
  json.EndArray();
  json.Key("delta_aicc");
  json.Number(m.DeltaAicc);
  json.Key("akaike_weights");
  json.BeginArray();
  json.Number(m.WeightA);
  json.Number(m.WeightB);
  json.EndArray();
  json.Key("words");
  json.BeginArray(true);
  json.String(m.AiccWords);
  if (!m.FWords.empty()) json.String(m.FWords);
  json.EndArray();
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace

int CompareCommand(std::vector<std::string> args) {
  std::vector<std::string> files;
  bool nested = false;
  bool asJson = false;
  try {
    TArgCursor cursor(std::move(args));
    while (!cursor.AtEnd()) {
      if (cursor.NextIsOption()) {
        // Help returns at once, before the file count is checked, but an unknown option standing
        // earlier is reported first.
        if (cursor.Flag("--help") || cursor.Flag("-h")) {
          std::fputs(CompareHelp(), stdout);
          return ExitSuccess;
        }
        if (cursor.Flag("--nested")) {
          nested = true;
        } else if (cursor.Flag("--json")) {
          asJson = true;
        } else {
          throw TUsageError("unknown option '" + cursor.Take() + "'");
        }
        continue;
      }
      // NextIsOption may just have consumed a final "--", as in "a b --", which leaves nothing to
      // take.
      if (!cursor.AtEnd()) files.push_back(cursor.Take());
    }
    if (files.size() != 2) throw TUsageError("expected two projects A and B");
  } catch (const TUsageError& e) {
    return ReportUsageError("compare", e.what());
  }

  // Both files are loaded before either is tested, so one call can report trouble with both.
  std::optional<TDocument> docs[2] = {LoadDocument(files[0]), LoadDocument(files[1])};
  if (!docs[0] || !docs[1]) return ExitFileError;
  TFormula models[2];
  for (int k = 0; k < 2; ++k) {
    if (!models[k].Compile(docs[k]->Table->Formula)) {
      ShowError(files[static_cast<std::size_t>(k)] + ": " + models[k].ErrorText());
      return ExitRunFailed;
    }
    // Needs the compiled formula, whose names receive the values.
    LastParamsToFormula(*docs[k]->Table, models[k]);
  }
  // Tables and models are passed by pointer and stay owned here. The loss comes from RunIndexes,
  // where an index outside its list has already become 0.
  const TFitComparison c = CompareFits(
      {"A", docs[0]->Table.get(), &models[0], docs[0]->RunIndexes.LossIndex},
      {"B", docs[1]->Table.get(), &models[1], docs[1]->RunIndexes.LossIndex}, nested);
  if (!c.Comparison.Ok()) {
    ShowError(c.Comparison.Refusal);
    return ExitRunFailed;
  }
  const std::string text = asJson ? CompareJson(c.Comparison) : CompareText(c, "A", "B");
  std::fputs(text.c_str(), stdout);
  return ExitSuccess;
}

}  // namespace sa::cli
