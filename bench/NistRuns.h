// The NIST reference problems of the tests as the benchmarks run them: a problem's table with
// the start values of one of its published starts, b1..bk by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/NistProblems.h"
#include "engine/RunHarness.h"

namespace sa::bench {

// start: 0 for Start 1 (far), 1 for Start 2 (near).
inline std::vector<TLastParam> StartValues(const test::TNistProblem& nist, int start) {
  std::vector<TLastParam> values;
  for (std::size_t k = 0; k < nist.Certified.size(); ++k)
    values.push_back({"b" + std::to_string(k + 1), nist.Start[start][k]});
  return values;
}

inline std::unique_ptr<test::TProblem> MakeProblem(const test::TNistProblem& nist, int start) {
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < nist.Y.size(); ++i) {
    rows.push_back(nist.X[i]);
    rows.back().push_back(nist.Y[i]);
  }
  return std::make_unique<test::TProblem>(nist.VarNames, rows, nist.Formula,
                                          StartValues(nist, start));
}

}  // namespace sa::bench
