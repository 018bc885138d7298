// The 27 nonlinear least-squares reference problems with certified answers (tests/nist/*.dat):
// each file's starts, certified values and data, with its model in the formula language,
// and the log relative error by which a fit is scored.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sa::test {

struct TNistProblem {
  std::string Name;
  std::string Formula;  // over x (x1, x2 for Nelson) and b1..bk
  std::vector<std::string> VarNames;
  std::vector<double> Start[2];     // Start 1 (far) and Start 2 (near)
  std::vector<double> Certified;    // b1..bk
  std::vector<double> CertifiedSd;  // their standard deviations
  double CertifiedRss = 0.0;
  std::vector<std::vector<double>> X;  // per row, the values of VarNames
  std::vector<double> Y;
};

struct TNistModel {
  const char* Name;
  const char* Formula;
};

// The models as the files state them; Nelson's is written for ln(y), which is fitted.
inline const std::vector<TNistModel>& NistModels() {
  static const std::vector<TNistModel> models = {
      {"Misra1a", "b1*(1-exp(-b2*x))"},
      {"Chwirut2", "exp(-b1*x)/(b2+b3*x)"},
      {"Chwirut1", "exp(-b1*x)/(b2+b3*x)"},
      {"Lanczos3", "b1*exp(-b2*x)+b3*exp(-b4*x)+b5*exp(-b6*x)"},
      {"Gauss1", "b1*exp(-b2*x)+b3*exp(-(x-b4)^2/b5^2)+b6*exp(-(x-b7)^2/b8^2)"},
      {"Gauss2", "b1*exp(-b2*x)+b3*exp(-(x-b4)^2/b5^2)+b6*exp(-(x-b7)^2/b8^2)"},
      {"DanWood", "b1*x^b2"},
      {"Misra1b", "b1*(1-(1+b2*x/2)^(-2))"},
      {"Kirby2", "(b1+b2*x+b3*x^2)/(1+b4*x+b5*x^2)"},
      {"Hahn1", "(b1+b2*x+b3*x^2+b4*x^3)/(1+b5*x+b6*x^2+b7*x^3)"},
      {"Nelson", "b1-b2*x1*exp(-b3*x2)"},
      {"MGH17", "b1+b2*exp(-x*b4)+b3*exp(-x*b5)"},
      {"Lanczos1", "b1*exp(-b2*x)+b3*exp(-b4*x)+b5*exp(-b6*x)"},
      {"Lanczos2", "b1*exp(-b2*x)+b3*exp(-b4*x)+b5*exp(-b6*x)"},
      {"Gauss3", "b1*exp(-b2*x)+b3*exp(-(x-b4)^2/b5^2)+b6*exp(-(x-b7)^2/b8^2)"},
      {"Misra1c", "b1*(1-(1+2*b2*x)^(-0.5))"},
      {"Misra1d", "b1*b2*x*((1+b2*x)^(-1))"},
      {"Roszman1", "b1-b2*x-atan(b3/(x-b4))/pi"},
      {"ENSO",
       "b1+b2*cos(2*pi*x/12)+b3*sin(2*pi*x/12)+b5*cos(2*pi*x/b4)+b6*sin(2*pi*x/b4)"
       "+b8*cos(2*pi*x/b7)+b9*sin(2*pi*x/b7)"},
      {"MGH09", "b1*(x^2+x*b2)/(x^2+x*b3+b4)"},
      {"Thurber", "(b1+b2*x+b3*x^2+b4*x^3)/(1+b5*x+b6*x^2+b7*x^3)"},
      {"BoxBOD", "b1*(1-exp(-b2*x))"},
      {"Rat42", "b1/(1+exp(b2-b3*x))"},
      {"MGH10", "b1*exp(b2/(x+b3))"},
      {"Eckerle4", "(b1/b2)*exp(-0.5*((x-b3)/b2)^2)"},
      {"Rat43", "b1/((1+exp(b2-b3*x))^(1/b4))"},
      {"Bennett5", "b1*(b2+x)^(-1/b3)"},
  };
  return models;
}

inline std::string NistDirectory() {
  return std::string(SA_SOURCE_DIR) + "/tests/nist/";
}

// Reads tests/nist/<name>.dat: the lines "bK = start1 start2 certified sd", the residual sum
// of squares and, after the last line that begins with "Data:", one row "y x..." per line.
inline TNistProblem LoadNistProblem(const TNistModel& model) {
  TNistProblem p;
  p.Name = model.Name;
  p.Formula = model.Formula;
  std::ifstream file(NistDirectory() + p.Name + ".dat");
  if (!file) throw std::runtime_error("cannot read " + p.Name + ".dat");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  const std::regex parameter(R"(^\s*b(\d+)\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$)");
  const std::regex rss(R"(^Residual Sum of Squares:\s*(\S+))");
  std::size_t dataLine = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, parameter)) {
      p.Start[0].push_back(std::stod(m[2]));
      p.Start[1].push_back(std::stod(m[3]));
      p.Certified.push_back(std::stod(m[4]));
      p.CertifiedSd.push_back(std::stod(m[5]));
    } else if (std::regex_search(lines[i], m, rss)) {
      p.CertifiedRss = std::stod(m[1]);
    }
    if (lines[i].rfind("Data:", 0) == 0) dataLine = i;
  }
  std::istringstream header(lines.at(dataLine).substr(5));
  std::string name;
  header >> name;  // y
  while (header >> name) p.VarNames.push_back(name);
  for (std::size_t i = dataLine + 1; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    double y = 0.0;
    if (!(row >> y)) continue;
    std::vector<double> x(p.VarNames.size());
    for (double& v : x) row >> v;
    p.X.push_back(x);
    p.Y.push_back(p.Name == "Nelson" ? std::log(y) : y);
  }
  return p;
}

// -log10 of the relative error, clipped to [0, 11] (an exact value counts 11).
inline double LogRelativeError(double value, double certified) {
  const double relative = std::fabs(value - certified) / std::fabs(certified);
  if (!(relative > 0.0)) return std::isnan(relative) ? 0.0 : 11.0;
  return std::clamp(-std::log10(relative), 0.0, 11.0);
}

// Values given with their parameter names (b1..bk in any order, as a model names them) in
// the order b1..bk; a parameter without a value gets NaN.
inline std::vector<double> InParameterOrder(
    std::size_t count, const std::vector<std::pair<std::string, double>>& named) {
  std::vector<double> values(count, std::nan(""));
  for (const auto& [name, value] : named) {
    const std::size_t k = std::stoul(name.substr(1));
    if (k >= 1 && k <= count) values[k - 1] = value;
  }
  return values;
}

inline double SmallestLre(const std::vector<double>& values, const std::vector<double>& certified) {
  double smallest = 11.0;
  for (std::size_t i = 0; i < certified.size(); ++i) {
    const double lre = i < values.size() ? LogRelativeError(values[i], certified[i]) : 0.0;
    smallest = std::min(smallest, lre);
  }
  return smallest;
}

}  // namespace sa::test
