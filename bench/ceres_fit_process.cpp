// The peer of a whole simann-fit process: a program that reads a two-column table x,y and
// fits y = a*exp(-b*x) from a = 1, b = 0 by Ceres's Levenberg-Marquardt with automatic
// derivatives, then prints a and b. bench/batch_bench.py times both processes side by side.

#include <ceres/ceres.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TDecay {
  TDecay(double x, double y) : x_(x), y_(y) {}
  template <class T>
  bool operator()(const T* a, const T* b, T* r) const {
    r[0] = T(y_) - a[0] * exp(-b[0] * T(x_));
    return true;
  }
  double x_, y_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ceres_fit_process TABLE.csv\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string line;
  std::getline(in, line);  // the header
  double a = 1.0, b = 0.0;
  ceres::Problem problem;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    double x = 0, y = 0;
    char comma = 0;
    if (!(cells >> x >> comma >> y)) continue;
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<TDecay, 1, 1, 1>(new TDecay(x, y)),
                             nullptr, &a, &b);
  }
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.function_tolerance = 1e-15;
  options.parameter_tolerance = 1e-15;
  options.gradient_tolerance = 1e-15;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  std::printf("a %.17g\nb %.17g\n", a, b);
  return summary.IsSolutionUsable() ? 0 : 1;
}
