// Small project files written by hand for the end-to-end tests, in the text of the two
// formats, so a test shows the very file the tool is given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sa::test {

struct TSaFixture {
  std::string model;  // one line; written with the editor's closing "\n"
  std::string vars = "x";
  std::vector<std::string> rows;  // "x<TAB>y<TAB>w" texts
  std::vector<std::pair<std::string, std::string>> lastParams;
  int lossIndex = 0;
  int method = 0;
  int schedule = 0;
  std::string userLoss = "Obs_Pred";
  std::string extraSettings;  // further "key=value\r\n" lines of "Methodes Parameters"
};

inline std::string SaText(const TSaFixture& f) {
  std::string t = "[Suggested Function]\r\nModel=" + f.model + "\\n\r\n";
  t += "[Init Variables]\r\nAlpha=1\r\nBeta=0.5\r\nR=0.1\r\nC=0.5\r\n";
  t +=
      "[Data]\r\nVars=" + f.vars + "\r\nnRows=" + std::to_string(f.rows.size()) + "\r\nnCols=1\r\n";
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    t += "Row" + std::to_string(i) + "=" + f.rows[i] + "\r\n";
  }
  t += "[Loss Function]\r\nIndex=" + std::to_string(f.lossIndex) +
       "\r\nUser Defined=" + f.userLoss + "\r\n";
  t += "[Optimization Methode]\r\nIndex=" + std::to_string(f.method) + "\r\n";
  t += "[Annealing Rates]\r\nIndex=" + std::to_string(f.schedule) + "\r\n";
  t += "[Methodes Parameters]\r\n" + f.extraSettings;
  if (!f.lastParams.empty()) {
    t += "[Last Parameters]\r\n";
    for (const auto& [name, value] : f.lastParams) t += name + "=" + value + "\r\n";
  }
  return t;
}

// The rows of y = 2x + 1 at x = 0..3, weight 1.
inline std::vector<std::string> LineRows() {
  return {"0\t1\t1", "1\t3\t1", "2\t5\t1", "3\t7\t1"};
}

}  // namespace sa::test
