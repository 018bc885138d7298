// The library's table and its use on documents: every formula compiles to exactly its
// parameters and x, its exact derivatives agree with refined central differences, the
// variable is renamed as a name only, a document's formula is recognised, the start rules
// refuse what they cannot do and read big and weighted tables as they should.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AsciiCase.h"
#include "expression/DerivativeEvaluate.h"
#include "expression/Formula.h"
#include "models/ModelFits.h"
#include "models/ModelUse.h"
#include "models/StartRules.h"
#include "models/SyntheticSets.h"

namespace sa::test {
namespace {

using models::ModelLibrary;
using models::TLibraryModel;

TEST(ModelLibrary, HasEveryFamilyWithUniqueIdsAndParameterNames) {
  EXPECT_GE(ModelLibrary().size(), 30u);
  std::set<std::string> ids;
  for (const TLibraryModel& model : ModelLibrary()) {
    SCOPED_TRACE(model.Id);
    EXPECT_TRUE(ids.insert(model.Id).second) << "id twice";
    EXPECT_EQ(model.Id, LowerAscii(model.Id));
    EXPECT_FALSE(model.Name.empty());
    EXPECT_FALSE(model.StartText.empty());
    EXPECT_TRUE(static_cast<bool>(model.Start));
    std::set<std::string> names;
    for (const models::TModelParameter& p : model.Parameters) {
      EXPECT_TRUE(names.insert(LowerAscii(p.Name)).second) << p.Name << " twice";
      EXPECT_FALSE(p.Meaning.empty()) << p.Name;
      if (p.Lower && p.Upper) {
        EXPECT_LT(*p.Lower, *p.Upper) << p.Name;
      }
    }
  }
  const std::vector<std::string> families = models::ModelFamilies();
  for (const char* family : {"Exponential", "Dose-response", "Kinetics and binding",
                             "Growth and sigmoids", "Peaks", "Power and rate laws", "Periodic",
                             "Polynomials"}) {
    EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
  }
  EXPECT_NE(models::FindLibraryModel("logistic-4pl"), nullptr);
  EXPECT_EQ(models::FindLibraryModel("Logistic-4PL"), nullptr);
  EXPECT_EQ(models::FindLibraryModel("no-such-model"), nullptr);
}

// Every formula compiles, and its symbols are x and the parameters, each once: a name the
// table misspells would be a stray parameter of the fit.
TEST(ModelLibrary, EveryFormulaHasExactlyItsParametersAndX) {
  for (const TLibraryModel& model : ModelLibrary()) {
    SCOPED_TRACE(model.Id + ": " + model.Formula);
    TFormula formula;
    ASSERT_TRUE(formula.Compile(model.Formula)) << formula.ErrorText();
    std::set<std::string> symbols;
    for (int i = 0; i < formula.SymbolCount(); ++i) symbols.insert(LowerAscii(formula.SymbolAt(i)->Name));
    std::set<std::string> expected = {"x"};
    for (const models::TModelParameter& p : model.Parameters) expected.insert(LowerAscii(p.Name));
    EXPECT_EQ(symbols, expected);
  }
}

// The derivative evaluator's partials of every model, at its synthetic data sets' rows and
// generating parameters, against sixth-order central differences of Evaluate (two steps,
// which must agree with each other first).
TEST(ModelLibrary, EveryModelsDerivativesAgreeWithCentralDifferences) {
  TRng g(0xDE21);
  int compared = 0;
  for (const TLibraryModel& model : ModelLibrary()) {
    SCOPED_TRACE(model.Id);
    for (int draw = 0; draw < 3; ++draw) {
      const std::optional<TDraw> set = DrawParameters(model.Id, g, 0);
      ASSERT_TRUE(set.has_value()) << "no synthetic data sets";
      TFormula formula;
      ASSERT_TRUE(formula.Compile(model.Formula));
      std::vector<int> parameters;
      for (std::size_t j = 0; j < model.Parameters.size(); ++j) {
        formula.SetValue(model.Parameters[j].Name, set->Truth[j]);
        parameters.push_back(formula.FindSymbolIndex(model.Parameters[j].Name));
      }
      const int x = formula.FindSymbolIndex("x");
      // A few rows spread over the data.
      std::vector<double> rows;
      for (std::size_t i = 0; i < set->X.size(); i += std::max<std::size_t>(1, set->X.size() / 7)) {
        rows.push_back(set->X[i]);
      }
      std::vector<const double*> columns(static_cast<std::size_t>(formula.SymbolCount()), nullptr);
      columns[static_cast<std::size_t>(x)] = rows.data();
      TDerivativeEvaluator evaluator;
      evaluator.Bind(formula, columns, parameters);
      ASSERT_EQ(evaluator.Evaluate(0, static_cast<int>(rows.size())), static_cast<int>(rows.size()))
          << "a row is not differentiable";
      const auto value = [&](std::size_t j, double at, double xr) {
        TFormula f;
        f.CompileCopyOf(formula);
        f.SetValueAt(parameters[j], at);
        f.SetValueAt(x, xr);
        double v = 0.0;
        EXPECT_TRUE(f.Evaluate(v));
        return v;
      };
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t j = 0; j < parameters.size(); ++j) {
          const double at = set->Truth[j];
          const auto difference = [&](double h) {
            static constexpr double kWeights[] = {45.0 / 60, -9.0 / 60, 1.0 / 60};
            double sum = 0.0;
            for (int k = 1; k <= 3; ++k) {
              sum += kWeights[k - 1] * (value(j, at + k * h, rows[r]) - value(j, at - k * h, rows[r]));
            }
            return sum / h;
          };
          const double h = 1e-4 * std::max(std::fabs(at), 1e-3);
          const double coarse = difference(h);
          const double fine = difference(h / 2);
          const double exact = evaluator.Derivative(static_cast<int>(j))[r];
          const double size = std::max({std::fabs(fine), std::fabs(evaluator.Values()[r]) / std::max(std::fabs(at), 1e-3), 1e-300});
          if (std::fabs(coarse - fine) > 1e-7 * size) continue;  // the differences disagree: no oracle here
          ++compared;
          EXPECT_NEAR(exact, fine, 1e-6 * size)
              << model.Parameters[j].Name << " at x = " << rows[r];
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

// Each model's example curve, sampled without noise: its rule's start, polished by
// Levenberg-Marquardt, lies on the curve (the rules are exact where nothing hides).
TEST(ModelLibrary, EveryRuleFindsItsExampleCurve) {
  for (const TLibraryModel& model : ModelLibrary()) {
    SCOPED_TRACE(model.Id);
    ASSERT_EQ(model.Example.size(), model.Parameters.size());
    const std::vector<models::TCurvePoint> curve = models::ExampleCurve(model, 120);
    ASSERT_EQ(curve.size(), 120u);
    TSyntheticSet set;
    double sumSquares = 0.0;
    for (const models::TCurvePoint& p : curve) {
      set.X.push_back(p.X);
      set.Y.push_back(p.Y);
      sumSquares += p.Y * p.Y;
    }
    auto problem = ModelProblem(model, set);
    const models::TStartGuess guess = models::GuessStartValues(model, problem->data, false);
    ASSERT_EQ(guess.Refusal, "");
    problem->data.LastParams = guess.Values;
    const TModelFit fit = RunModelFit(*problem, MethodLevenbergMarquardt);
    ASSERT_TRUE(fit.Success);
    EXPECT_LT(fit.Loss, 1e-16 * sumSquares);
  }
}

// The help's table is written from the library (scripts/model_library_help.py): it lists
// every model with its formula, and no other.
TEST(ModelLibrary, TheHelpPageListsEveryModel) {
  std::ifstream file(std::string(SA_SOURCE_DIR) + "/help/200.html");
  ASSERT_TRUE(file.good());
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t rows = 0;
  for (std::size_t at = page.find("<tr><td><code>"); at != std::string::npos;
       at = page.find("<tr><td><code>", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, ModelLibrary().size());
  for (const TLibraryModel& model : ModelLibrary()) {
    EXPECT_NE(page.find("<tr><td><code>" + model.Id + "</code></td><td>" + model.Name +
                        "</td><td><code>" + model.Formula + "</code></td>"),
              std::string::npos)
        << model.Id;
  }
}

TEST(ModelLibrary, RenamesTheVariableAsANameOnly) {
  TLibraryModel model;
  model.Formula = "x*exp(-k*x)+1e-5*xm+x2+2.5E+3*x";
  EXPECT_EQ(models::FormulaOver(model, "Temp_C"), "Temp_C*exp(-k*Temp_C)+1e-5*xm+x2+2.5E+3*Temp_C");
  const TLibraryModel& sine = *models::FindLibraryModel("sine");
  EXPECT_EQ(models::FormulaOver(sine, "t"), "a*sin(2*pi*t/p+phase)+c");
}

TData Table(std::vector<std::string> names, const std::vector<double>& x, const std::vector<double>& y,
            std::vector<double> w = {}) {
  TData table(static_cast<int>(x.size()), static_cast<int>(names.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    TDataRec row(static_cast<int>(names.size()));
    row.X[0] = x[i];
    row.Y = y[i];
    if (!w.empty()) row.W = w[i];
    table.SetRow(static_cast<int>(i), row);
  }
  table.VarNames = std::move(names);
  return table;
}

TEST(ModelLibrary, RecognisesADocumentsLibraryFormulaBlanksAndCaseAside) {
  TData table = Table({"Time"}, {0, 1, 2}, {3, 2, 1});
  const TLibraryModel& decay = *models::FindLibraryModel("exp-decay-1");
  table.Formula = "A * EXP(-k*time) + c";
  EXPECT_EQ(models::LibraryModelOf(table), &decay);
  table.Formula = "a*exp(-k*Time)+c+0";
  EXPECT_EQ(models::LibraryModelOf(table), nullptr);
  table.Formula = "a*exp(-k*x)+c";  // over another variable than the document's
  EXPECT_EQ(models::LibraryModelOf(table), nullptr);
}

TEST(ModelLibrary, RefusesDataTheRuleCannotUse) {
  struct TCase {
    const char* id;
    std::vector<std::string> names;
    std::vector<double> x;
    std::vector<double> y;
    const char* refusal;
  };
  const TCase cases[] = {
      {"power-law", {"Dose"}, {0, 1, 2}, {0, 1, 4},
       "The model power-law needs Dose > 0 in every row (row 1 has 0)"},
      {"exp-decay-1", {"k"}, {0, 1, 2, 3}, {4, 2, 1, 0.5},
       "The variable k has the name of a parameter of the model exp-decay-1; rename the variable"},
      {"exp-decay-1", {"t", "C"}, {0, 1, 2, 3}, {4, 2, 1, 0.5},
       "The variable C has the name of a parameter of the model exp-decay-1; rename the variable"},
      {"poly-3", {"t"}, {0, 1, 2}, {1, 2, 3},
       "The model poly-3 needs at least 4 rows with finite values (the data have 3)"},
      {"poly-1", {"t"}, {0, NAN, 2}, {1, 2, INFINITY},
       "The model poly-1 needs at least 2 rows with finite values (the data have 1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    TData table = Table(c.names, c.x, c.y);
    table.Formula = "before";
    const models::TStartGuess guess =
        models::GuessStartValues(*models::FindLibraryModel(c.id), table, false);
    EXPECT_EQ(guess.Refusal, c.refusal);
    EXPECT_TRUE(guess.Values.empty());
    EXPECT_EQ(models::ApplyLibraryModel(table, *models::FindLibraryModel(c.id), true, false),
              std::optional<std::string>(c.refusal));
    EXPECT_EQ(table.Formula, "before");
  }
}

TEST(ModelLibrary, ApplyingWritesFormulaStartValuesAndOptionallyTheNaturalBounds) {
  std::vector<double> x, y;
  for (int i = 0; i < 30; ++i) {
    x.push_back(0.2 * i);
    y.push_back(5.0 * std::exp(-0.7 * x.back()) + 1.0);
  }
  const TLibraryModel& decay = *models::FindLibraryModel("exp-decay-1");
  TData table = Table({"Time"}, x, y);
  table.LastParams = {{"old", 1.0}};
  table.ParamLimits = {{"old", true, std::nullopt, std::nullopt}};
  ASSERT_EQ(models::ApplyLibraryModel(table, decay, false, false), std::nullopt);
  EXPECT_EQ(table.Formula, "a*exp(-k*Time)+c");
  ASSERT_EQ(table.LastParams.size(), 3u);
  EXPECT_EQ(table.LastParams[1].Name, "k");
  // Noiseless data: the rule's search alone lands on the curve.
  EXPECT_NEAR(table.LastParams[0].Value, 5.0, 1e-3);
  EXPECT_NEAR(table.LastParams[1].Value, 0.7, 1e-3);
  EXPECT_NEAR(table.LastParams[2].Value, 1.0, 1e-3);
  EXPECT_EQ(table.ParamLimits.size(), 1u) << "limits left as they were";
  ASSERT_EQ(models::ApplyLibraryModel(table, decay, true, false), std::nullopt);
  ASSERT_EQ(table.ParamLimits.size(), 1u);
  EXPECT_EQ(table.ParamLimits[0].Name, "k");
  EXPECT_EQ(table.ParamLimits[0].Lower, 0.0);
  EXPECT_FALSE(table.ParamLimits[0].Upper.has_value());
}

// A start never leaves its natural bounds: a rising "decay" gives a negative rate, kept at 0.
TEST(ModelLibrary, StartValuesKeepToTheNaturalBounds) {
  TData table = Table({"t"}, {0, 1, 2, 3, 4, 5}, {1, 2, 4, 8, 16, 32});
  const models::TStartGuess guess =
      models::GuessStartValues(*models::FindLibraryModel("exp-decay-1-zero"), table, false);
  ASSERT_EQ(guess.Refusal, "");
  EXPECT_GE(guess.Values[1].Value, 0.0);
}

// The exact rule reads every row, also of a table far bigger than the bins of the others,
// and the weights only for a weighted loss.
TEST(ModelLibrary, PolynomialStartIsTheLeastSquaresSolutionOfEveryRow) {
  constexpr int kRows = 5000;
  std::vector<double> x, y, w;
  for (int i = 0; i < kRows; ++i) {
    x.push_back(i / 1000.0);
    // A cubic plus a wiggle no quadratic has: bins would smooth it differently.
    y.push_back(1.0 - 2.0 * x.back() + 0.5 * x.back() * x.back() + 0.1 * std::sin(37.0 * i));
    w.push_back(i % 2 == 0 ? 1.0 : 4.0);
  }
  const TData table = Table({"x"}, x, y, w);
  const TLibraryModel& quadratic = *models::FindLibraryModel("poly-2");
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "plain");
    const models::TStartGuess guess = models::GuessStartValues(quadratic, table, weighted);
    ASSERT_EQ(guess.Refusal, "");
    // The normal equations of the whole table hold at the start: each residual-weighted
    // column sums to zero.
    for (int j = 0; j <= 2; ++j) {
      double gradient = 0.0, size = 0.0;
      for (int i = 0; i < kRows; ++i) {
        const double xi = x[i];
        const double fit = guess.Values[0].Value + guess.Values[1].Value * xi + guess.Values[2].Value * xi * xi;
        const double wi = weighted ? w[i] : 1.0;
        gradient += wi * (y[i] - fit) * std::pow(xi, j);
        size += wi * std::fabs(y[i]) * std::pow(xi, j);
      }
      EXPECT_LT(std::fabs(gradient), 1e-10 * size) << "column " << j;
    }
  }
}

// A million rows go through bins: the start is that of the curve, found in the bins.
TEST(ModelLibrary, BigTablesAreReadThroughBins) {
  constexpr int kRows = 200000;
  std::vector<double> x, y;
  TRng g(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (int i = 0; i < kRows; ++i) {
    x.push_back(10.0 * (kRows - i) / kRows);  // descending: the rule sorts
    y.push_back(2.0 / (1.0 + std::exp(-3.0 * (x.back() - 4.0))) + noise(g));
  }
  const models::TStartGuess guess = models::GuessStartValues(
      *models::FindLibraryModel("logistic-growth"), Table({"t"}, x, y), false);
  ASSERT_EQ(guess.Refusal, "");
  EXPECT_NEAR(guess.Values[0].Value, 2.0, 0.01);
  EXPECT_NEAR(guess.Values[1].Value, 3.0, 0.05);
  EXPECT_NEAR(guess.Values[2].Value, 4.0, 0.01);
}

// Set index of the acceptance's draws for the model (its seed the FNV-1a of the id).
std::optional<TSyntheticSet> AcceptanceSet(const TLibraryModel& model, int index) {
  std::uint64_t seed = 14695981039346656037ull;
  for (const char c : model.Id) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  TRng g(seed % 1000003);
  std::optional<TSyntheticSet> set;
  for (int s = 0; s <= index; ++s) set = DrawSet(model, g);
  return set;
}

TEST(ModelLibrary, AThreePhaseStartLeavesTheValleyWhereAPhaseBecameThePlateau) {
  // Set 36 of the acceptance's draws for this model: the grid's best points all lead to a
  // slowest rate at the grid's floor (a phase that acts as a plateau, loss 4.027), while the
  // least-squares minimum has a fast phase over the first rows instead (3.896; a 64-chain
  // search of rates up to four times the fastest true one finds 3.964).
  const TLibraryModel& model = *models::FindLibraryModel("exp-decay-3-zero");
  const std::optional<TSyntheticSet> set = AcceptanceSet(model, 36);
  ASSERT_TRUE(set);
  auto problem = ModelProblem(model, *set);
  const models::TStartGuess guess = models::GuessStartValues(model, problem->data, false);
  ASSERT_EQ(guess.Refusal, "");
  problem->data.LastParams = guess.Values;
  const TModelFit fit = RunModelFit(*problem, MethodLevenbergMarquardt);
  ASSERT_TRUE(fit.Success);
  EXPECT_LT(fit.Loss, 3.9);
}

TEST(ModelLibrary, AFiveParameterLogisticStartKeepsItsAsymmetryWhereTheFitCanStart) {
  // Set 26 of the acceptance's draws for this model: its valley runs on to an ever smaller
  // EC50 and larger asymmetry; refined without a limit the start ended at s = 779, where the
  // power overflows and the fit fails.
  const TLibraryModel& model = *models::FindLibraryModel("logistic-5pl-log");
  const std::optional<TSyntheticSet> set = AcceptanceSet(model, 26);
  ASSERT_TRUE(set);
  auto problem = ModelProblem(model, *set);
  const models::TStartGuess guess = models::GuessStartValues(model, problem->data, false);
  ASSERT_EQ(guess.Refusal, "");
  ASSERT_EQ(guess.Values.back().Name, "s");
  EXPECT_GE(guess.Values.back().Value, 1.0 / 16.0);
  EXPECT_LE(guess.Values.back().Value, 16.0);
  std::vector<TLastParam> truth;
  for (std::size_t j = 0; j < model.Parameters.size(); ++j) {
    truth.push_back({model.Parameters[j].Name, set->Truth[j]});
  }
  auto reference = ModelProblem(model, *set, truth);
  const TModelFit fromTruth = RunModelFit(*reference, MethodLevenbergMarquardt);
  problem->data.LastParams = guess.Values;
  const TModelFit fit = RunModelFit(*problem, MethodLevenbergMarquardt);
  ASSERT_TRUE(fromTruth.Success);
  ASSERT_TRUE(fit.Success);
  EXPECT_LE(fit.Loss, fromTruth.Loss * (1.0 + 1e-4));
}

}  // namespace
}  // namespace sa::test
