// The statistics of a global fit by blocks: each set's weighted Jacobian over its own
// columns factorised alone, the shared columns of what is left stacked and factorised
// once, the covariance blocks from the triangles; and the test of sharing.

#include "engine/sets/SetsStatistics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/context/RunContext.h"
#include "engine/context/RunStatistics.h"
#include "engine/context/TableBinding.h"
#include "engine/sets/SetTables.h"
#include "engine/settings/LossRows.h"
#include "expression/DerivativeEvaluate.h"
#include "stats/ModelComparison.h"

namespace sa {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// A pivot of a unit-column triangle below this leaves its block not identifiable.
constexpr double kSingularPivot = 1e-10;

using TMatrix = Eigen::MatrixXd;

// One set's part: its binding (parameters in the model's order, with the set's limits), the
// weighted Jacobian and residuals of its rows of the fit, and which columns are whose.
struct TSetPart {
  TBinding Binding;
  std::vector<int> TableRows;  // the set's rows of the fit
  TMatrix J;                   // sqrt(w) * d fitted / d parameter, rows x all parameters
  std::vector<double> Residual;  // Y - fitted
  std::vector<double> Weight;    // w of each row
  std::vector<double> Observed;
  std::vector<int> Own;  // the columns of the set's own fitted parameters
  // Of the factorisation: the own triangle, the own rows' shared part, and whether the
  // triangle could be inverted.
  TMatrix R;
  TMatrix T;
  bool Regular = true;
};

// Upper triangle inverse, or false when a pivot is too small for unit columns.
bool InvertTriangle(const TMatrix& r, TMatrix& inverse) {
  for (Eigen::Index k = 0; k < r.rows(); ++k)
    if (!(std::fabs(r(k, k)) > kSingularPivot)) return false;
  inverse = r.triangularView<Eigen::Upper>().solve(TMatrix::Identity(r.rows(), r.cols()));
  return true;
}

double Correlation(double cov, double a, double b, bool diagonal) {
  return diagonal ? 1.0 : cov / std::sqrt(a * b);
}

// Covariance, band covariance and correlation of a statistics value from cov over its
// parameters (NaN where an entry is unknown).
void FillCovariance(TFitStatistics& stats, const TMatrix& cov) {
  const auto count = static_cast<std::size_t>(stats.Parameters.size());
  stats.Covariance.assign(count * count, NaN);
  stats.Correlation.assign(count * count, NaN);
  stats.BandCovariance.assign(count * count, 0.0);
  for (std::size_t r = 0; r < count; ++r) {
    TParameterStatistics& p = stats.Parameters[r];
    const double variance = cov(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(r));
    if (!p.Fixed && std::isfinite(variance)) FillParameterError(p, variance, stats);
    for (std::size_t c = 0; c < count; ++c) {
      const double value = cov(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
      if (!std::isfinite(value)) continue;
      stats.BandCovariance[r * count + c] = value;
      stats.Covariance[r * count + c] = value;
    }
  }
  for (std::size_t r = 0; r < count; ++r)
    for (std::size_t c = 0; c < count; ++c)
      if (stats.Parameters[r].Identifiable && stats.Parameters[c].Identifiable)
        stats.Correlation[r * count + c] =
            Correlation(stats.Covariance[r * count + c], stats.Covariance[r * count + r],
                        stats.Covariance[c * count + c], r == c);
}

}  // namespace

TSetsStatistics GlobalStatistics(const TData& table, const TFormula& modelIn, int lossKind) {
  TFormula model;
  model.CompileCopyOf(modelIn);
  const int sets = SetCount(table);
  const bool weighted = lossKind == LossWeightedSquares;
  const std::vector<std::vector<int>> rowsBySet = RowsBySet(table);
  TSetsStatistics out;

  // The shared parameters in the model's order, fixed as the document's limits say.
  const TParamTable all = BuildParamTable(table, model);
  const auto count = static_cast<std::size_t>(all.Count());
  std::vector<bool> shared(count, false);
  std::vector<int> sharedColumns;  // the fitted shared parameters
  std::vector<TParameterInput> sharedInputs;
  for (std::size_t j = 0; j < count; ++j) {
    const std::string& name = model.SymbolAt(all.Symbols[j])->Name;
    shared[j] = IsSharedParameter(table, name);
    if (!shared[j]) continue;
    const double value = StartValue(table, model, all.Symbols[j]);
    const TLimitState state = LimitStateOf(table.ParamLimits, name, value);
    sharedInputs.push_back({name, value, state == TLimitState::Fixed,
                            state == TLimitState::AtLower || state == TLimitState::AtUpper});
    if (state != TLimitState::Fixed) sharedColumns.push_back(static_cast<int>(j));
  }
  const int q = static_cast<int>(sharedColumns.size());
  const auto missing = [&](TStatisticsGap gap, int row) {
    out.Global = MissingStatistics(sharedInputs, gap, row);
    out.Sets.clear();
    for (int set = 0; set < sets; ++set) {
      TData sub = SetTable(table, set, rowsBySet[static_cast<std::size_t>(set)]);
      LastParamsToFormula(sub, model);
      out.Sets.push_back(MissingStatistics(BindParameters(sub, model).Inputs, gap, row));
    }
    return out;
  };

  double sumW = 0.0;
  if (weighted)
    for (const TDataRec& row : table.Rows)
      if (!row.Excluded()) sumW += row.W;

  // Each set's rows: values and Jacobian at its own values.
  std::vector<TSetPart> parts(static_cast<std::size_t>(sets));
  int p = q;
  for (int set = 0; set < sets; ++set) {
    TSetPart& part = parts[static_cast<std::size_t>(set)];
    const std::vector<int>& rows = rowsBySet[static_cast<std::size_t>(set)];
    TData sub = SetTable(table, set, rows);
    LastParamsToFormula(sub, model);
    part.Binding = BindParameters(sub, model);
    BindRows(part.Binding, sub, model, TRowSet::Fit);
    for (const int row : rows)
      if (!table.Rows[static_cast<std::size_t>(row)].Excluded()) part.TableRows.push_back(row);
    for (std::size_t j = 0; j < count; ++j)
      if (!shared[j] && !part.Binding.Inputs[j].Fixed) part.Own.push_back(static_cast<int>(j));
    p += static_cast<int>(part.Own.size());
    const int n = static_cast<int>(part.TableRows.size());
    if (n == 0) continue;
    std::vector<double> values(static_cast<std::size_t>(n));
    std::vector<double> jacobian(static_cast<std::size_t>(n) * count);
    TDerivativeEvaluator evaluator;
    evaluator.Bind(model, part.Binding.Columns, part.Binding.Params.Symbols);
    const int good = evaluator.EvaluateJacobian(n, values, jacobian);
    if (good < n)
      return missing(TStatisticsGap::NotDifferentiable, part.TableRows[static_cast<std::size_t>(good)]);
    part.J.resize(n, static_cast<Eigen::Index>(count));
    for (int r = 0; r < n; ++r) {
      const TDataRec& row = table.Rows[static_cast<std::size_t>(part.TableRows[static_cast<std::size_t>(r)])];
      const double w = weighted ? row.W / sumW : 1.0;
      if (!(w >= 0.0)) return missing(TStatisticsGap::NegativeWeight, -1);
      const double residual = row.Y - values[static_cast<std::size_t>(r)];
      if (!std::isfinite(residual)) return missing(TStatisticsGap::NotFinite, -1);
      part.Residual.push_back(residual);
      part.Weight.push_back(w);
      part.Observed.push_back(row.Y);
      const double root = std::sqrt(w);
      for (std::size_t j = 0; j < count; ++j) {
        const double d = jacobian[static_cast<std::size_t>(r) * count + j];
        if (!std::isfinite(d)) return missing(TStatisticsGap::NotFinite, -1);
        part.J(r, static_cast<Eigen::Index>(j)) = root * d;
      }
    }
  }

  // The sums of the figures, over all rows and per set.
  TFitSums sums;
  double sumWY = 0.0, sumWUsed = 0.0;
  for (const TSetPart& part : parts) {
    for (std::size_t i = 0; i < part.Residual.size(); ++i) {
      const double w = part.Weight[i];
      sums.AllRows += 1;
      if (weighted && !(w > 0.0)) continue;
      sums.Rows += 1;
      sums.Rss += w * part.Residual[i] * part.Residual[i];
      sums.Chi2 += (weighted ? w * sumW : 1.0) * part.Residual[i] * part.Residual[i];
      sums.SumLogW += std::log(w);
      sumWY += w * part.Observed[i];
      sumWUsed += w;
    }
  }
  const double meanY = sumWY / sumWUsed;
  for (const TSetPart& part : parts)
    for (std::size_t i = 0; i < part.Residual.size(); ++i)
      if (!weighted || part.Weight[i] > 0.0)
        sums.Sst += part.Weight[i] * (part.Observed[i] - meanY) * (part.Observed[i] - meanY);
  if (p == 0) return missing(TStatisticsGap::NoFreeParameters, -1);
  if (sums.Rows <= p) return missing(TStatisticsGap::TooFewRows, -1);
  sums.Rank = p;

  // Unit columns: the shared ones over every set, each set's own over its rows.
  Eigen::VectorXd sharedScale = Eigen::VectorXd::Zero(q);
  for (const TSetPart& part : parts)
    for (int c = 0; c < q; ++c)
      if (part.J.rows() > 0) sharedScale(c) += part.J.col(sharedColumns[static_cast<std::size_t>(c)]).squaredNorm();
  for (int c = 0; c < q; ++c) sharedScale(c) = sharedScale(c) > 0.0 ? std::sqrt(sharedScale(c)) : 1.0;

  // Each set: QR of its own columns; the rows below its triangle carry the shared columns'
  // information that is left, stacked for the shared triangle.
  std::vector<Eigen::VectorXd> ownScales(parts.size());
  Eigen::Index leftRows = 0;
  for (const TSetPart& part : parts)
    leftRows += std::max<Eigen::Index>(0, part.J.rows() - static_cast<Eigen::Index>(part.Own.size()));
  TMatrix left(leftRows, q);
  Eigen::Index filled = 0;
  for (std::size_t s = 0; s < parts.size(); ++s) {
    TSetPart& part = parts[s];
    const auto m = static_cast<Eigen::Index>(part.Own.size());
    const Eigen::Index n = part.J.rows();
    TMatrix a(n, m);
    TMatrix b(n, q);
    Eigen::VectorXd& scale = ownScales[s];
    scale.resize(m);
    for (Eigen::Index c = 0; c < m; ++c) {
      a.col(c) = part.J.col(part.Own[static_cast<std::size_t>(c)]);
      const double norm = a.col(c).norm();
      scale(c) = norm > 0.0 ? norm : 1.0;
      a.col(c) /= scale(c);
    }
    for (int c = 0; c < q; ++c)
      b.col(c) = part.J.col(sharedColumns[static_cast<std::size_t>(c)]) / sharedScale(c);
    if (n < m) {
      part.Regular = false;
      continue;
    }
    const Eigen::HouseholderQR<TMatrix> qr(a);
    const TMatrix qb = qr.householderQ().transpose() * b;
    part.R = qr.matrixQR().topRows(m).triangularView<Eigen::Upper>();
    part.T = qb.topRows(m);
    left.middleRows(filled, n - m) = qb.bottomRows(n - m);
    filled += n - m;
  }

  TFitStatistics& global = out.Global;
  global.Weighted = weighted;
  global.LeastSquaresApproximation = !MinimisesSumOfSquares(lossKind);
  global.FreeParameters = p;
  global.Rows = sums.Rows;
  FormFitFigures(global, sums);
  const double s2 = global.S2;

  // The shared block: C_qq = s^2 (R_qq' R_qq)^-1.
  TMatrix sharedInverse;
  bool sharedRegular = true;
  TMatrix cqq = TMatrix::Zero(q, q);
  if (q > 0) {
    const Eigen::HouseholderQR<TMatrix> qr(left);
    const TMatrix rqq = qr.matrixQR().topRows(q).triangularView<Eigen::Upper>();
    sharedRegular = left.rows() >= q && InvertTriangle(rqq, sharedInverse);
    if (sharedRegular) cqq = s2 * sharedInverse * sharedInverse.transpose();
  }
  if (!sharedRegular) cqq.setConstant(NaN);

  // The shared parameters' figures and covariance in the model's order.
  std::vector<int> sharedPosition(count, -1);  // column of j among the fitted shared ones
  for (int c = 0; c < q; ++c) sharedPosition[static_cast<std::size_t>(sharedColumns[static_cast<std::size_t>(c)])] = c;
  for (const TParameterInput& input : sharedInputs) {
    TParameterStatistics& ps = global.Parameters.emplace_back();
    ps.Name = input.Name;
    ps.Value = input.Value;
    ps.Fixed = input.Fixed;
    ps.OnBound = input.OnBound;
    ps.Identifiable = false;
    ps.StdErr = ps.RelativeStdErrPercent = ps.T = ps.P = ps.CiLow = ps.CiHigh = NaN;
  }
  {
    const auto k = static_cast<Eigen::Index>(sharedInputs.size());
    TMatrix cov = TMatrix::Constant(k, k, NaN);
    std::vector<int> fitted;  // position among the shared inputs of each fitted shared column
    for (std::size_t j = 0, i = 0; j < count; ++j) {
      if (!shared[j]) continue;
      if (sharedPosition[j] >= 0) fitted.push_back(static_cast<int>(i));
      ++i;
    }
    for (int r = 0; r < q; ++r)
      for (int c = 0; c < q; ++c)
        cov(fitted[static_cast<std::size_t>(r)], fitted[static_cast<std::size_t>(c)]) =
            cqq(r, c) / (sharedScale(r) * sharedScale(c));
    FillCovariance(global, cov);
  }

  // Each set: C_ss = s^2 R_s^-1 R_s^-T + G C_qq G', C_sq = -G C_qq, G = R_s^-1 T_s.
  for (std::size_t s = 0; s < parts.size(); ++s) {
    TSetPart& part = parts[s];
    TFitStatistics stats = global;
    stats.Parameters.clear();
    for (const TParameterInput& input : part.Binding.Inputs) {
      TParameterStatistics& ps = stats.Parameters.emplace_back();
      ps.Name = input.Name;
      ps.Value = input.Value;
      ps.Fixed = input.Fixed;
      ps.OnBound = input.OnBound;
      ps.Identifiable = false;
      ps.StdErr = ps.RelativeStdErrPercent = ps.T = ps.P = ps.CiLow = ps.CiHigh = NaN;
    }
    // A shared parameter is fixed or not by the document's limit, in every set alike.
    for (std::size_t j = 0, i = 0; j < count; ++j) {
      if (!shared[j]) continue;
      stats.Parameters[j].Fixed = sharedInputs[i].Fixed;
      stats.Parameters[j].OnBound = sharedInputs[i].OnBound;
      ++i;
    }
    const auto m = static_cast<Eigen::Index>(part.Own.size());
    TMatrix cov = TMatrix::Constant(static_cast<Eigen::Index>(count), static_cast<Eigen::Index>(count), NaN);
    TMatrix ownInverse;
    const bool regular = part.Regular && sharedRegular && (m == 0 || InvertTriangle(part.R, ownInverse));
    if (regular) {
      const TMatrix g = m > 0 ? TMatrix(ownInverse * part.T) : TMatrix(0, q);
      const TMatrix css = s2 * ownInverse * ownInverse.transpose() + g * cqq * g.transpose();
      const TMatrix csq = -g * cqq;
      const Eigen::VectorXd& scale = ownScales[s];
      const auto put = [&](int j, int k, double value) { cov(j, k) = value; };
      for (Eigen::Index r = 0; r < m; ++r) {
        const int jr = part.Own[static_cast<std::size_t>(r)];
        for (Eigen::Index c = 0; c < m; ++c)
          put(jr, part.Own[static_cast<std::size_t>(c)], css(r, c) / (scale(r) * scale(c)));
        for (int c = 0; c < q; ++c) {
          const int jc = sharedColumns[static_cast<std::size_t>(c)];
          const double value = csq(r, c) / (scale(r) * sharedScale(c));
          put(jr, jc, value);
          put(jc, jr, value);
        }
      }
      for (int r = 0; r < q; ++r)
        for (int c = 0; c < q; ++c)
          put(sharedColumns[static_cast<std::size_t>(r)], sharedColumns[static_cast<std::size_t>(c)],
              cqq(r, c) / (sharedScale(r) * sharedScale(c)));
    }
    FillCovariance(stats, cov);
    // The set's own rows: its RSS and R^2 about its own mean.
    double rss = 0.0, wy = 0.0, wsum = 0.0, sst = 0.0;
    int rows = 0;
    for (std::size_t i = 0; i < part.Residual.size(); ++i) {
      if (weighted && !(part.Weight[i] > 0.0)) continue;
      ++rows;
      rss += part.Weight[i] * part.Residual[i] * part.Residual[i];
      wy += part.Weight[i] * part.Observed[i];
      wsum += part.Weight[i];
    }
    const double mean = wy / wsum;
    for (std::size_t i = 0; i < part.Residual.size(); ++i)
      if (!weighted || part.Weight[i] > 0.0)
        sst += part.Weight[i] * (part.Observed[i] - mean) * (part.Observed[i] - mean);
    const int fitted = q + static_cast<int>(m);
    stats.Rows = rows;
    stats.FreeParameters = fitted;
    stats.Rss = rss;
    stats.R2 = 1.0 - rss / sst;
    stats.R2Adjusted = rows > fitted ? 1.0 - (1.0 - stats.R2) * (rows - 1) / (rows - fitted) : NaN;
    out.Sets.push_back(std::move(stats));
  }
  return out;
}

std::vector<TRowResult> SetRowResults(const TData& table, const TFormula& modelIn,
                                      const std::vector<TSetFit>& sets) {
  TFormula model;
  model.CompileCopyOf(modelIn);
  std::vector<TRowResult> results(static_cast<std::size_t>(table.RowCount));
  const std::vector<std::vector<int>> rowsBySet = RowsBySet(table);
  for (std::size_t set = 0; set < rowsBySet.size(); ++set) {
    const std::vector<int>& rows = rowsBySet[set];
    TData sub = SetTable(table, static_cast<int>(set), rows);
    LastParamsToFormula(sub, model);
    std::vector<TRowResult> own = ComputeRowResults(sub, model);
    if (set < sets.size() && sets[set].Statistics.Available())
      AddBands(own, sub, model, sets[set].Statistics);
    for (std::size_t r = 0; r < rows.size(); ++r) results[static_cast<std::size_t>(rows[r])] = own[r];
  }
  return results;
}

TSetsComparison CompareSharing(const TFitStatistics& global,
                               const std::vector<TFitStatistics>& separate,
                               const std::vector<double>& setSumW, double sumW) {
  TSetsComparison out;
  // The separate fits as one model over all rows: their RSS in the global fit's weights
  // (a set's weights were divided by its own sum), their ranks added, one variance.
  TFitStatistics combined = global;
  double rss = 0.0;
  int rank = 0;
  int free = 0;
  for (std::size_t s = 0; s < separate.size(); ++s) {
    if (!separate[s].Available()) {
      out.Refusal = "A separate fit has no statistics, so sharing cannot be tested.";
      return out;
    }
    rss += global.Weighted ? separate[s].Rss * setSumW[s] / sumW : separate[s].Rss;
    rank += separate[s].Rank;
    free += separate[s].FreeParameters;
  }
  combined.Rss = rss;
  combined.Rank = rank;
  combined.FreeParameters = free;
  combined.Dof = global.Rows - rank;
  combined.S2 = rss / combined.Dof;
  combined.S = std::sqrt(combined.S2);
  // -2 ln L differs from the global fit's only by N ln(RSS ratio); the figures counted by
  // the ranks.
  combined.Aic = global.Aic + global.Rows * std::log(rss / global.Rss) + 2.0 * (rank - global.Rank);
  const TModelComparison comparison =
      CompareModels({"shared", &global}, {"separate", &combined}, true);
  if (!comparison.Ok()) {
    out.Refusal = comparison.Refusal;
    return out;
  }
  out.AiccShared = comparison.AiccA;
  out.AiccSeparate = comparison.AiccB;
  out.F = comparison.F;
  out.Dof1 = comparison.DofNumerator;
  out.Dof2 = comparison.DofDenominator;
  out.P = comparison.P;
  if (!std::isfinite(out.F)) {
    out.Refusal = comparison.FWords;
    return out;
  }
  out.SharingConsistent = out.P >= 0.05;
  out.Verdict = out.SharingConsistent ? SharingConsistentText : SharingInconsistentText;
  return out;
}

std::vector<TFitFigure> SharingFigures(const TSetsComparison& c) {
  if (!c.Ok()) return {};
  return {
      {"F", "F", "f", c.F, false},
      {"Degrees of freedom 1 (shared)", "dof1", "dof1", static_cast<double>(c.Dof1), true},
      {"Degrees of freedom 2 (separate)", "dof2", "dof2", static_cast<double>(c.Dof2), true},
      {"p", "p", "p", c.P, false},
      {"AICc shared", "AICc shared", "aicc_shared", c.AiccShared, false},
      {"AICc separate", "AICc separate", "aicc_separate", c.AiccSeparate, false},
      {"\u0394AICc (shared \u2212 separate)", "AICc difference", "aicc_difference",
       c.DeltaAicc(), false},
  };
}

std::vector<TFitFigure> SetFitFigures(const TSetsFitSummary& summary, const TSetFit& set) {
  std::vector<TFitFigure> figures = FitFigures(set.Statistics);
  if (summary.Mode != TSetFitMode::Global) return figures;
  std::erase_if(figures, [](const TFitFigure& f) {
    const std::string_view key = f.Key;
    return key != "n" && key != "rss" && key != "r2";
  });
  return figures;
}

}  // namespace sa
