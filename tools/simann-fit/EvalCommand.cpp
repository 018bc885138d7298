// "eval": compile one formula, give its names the values of the command line (0 for the
// others) and print exactly one line with the outcome.

#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "FitOptions.h"
#include "HelpText.h"
#include "NumberFormat.h"
#include "expression/Formula.h"

namespace sa::cli {

int EvalCommand(std::vector<std::string> args) {
  if (args.empty()) return ReportUsageError("eval", "missing FORMULA");
  // The formula is taken as it stands, "-a^2" included; only "--help" itself is not one.
  if (args.front() == "--help") {
    std::fputs(EvalHelp(), stdout);
    return ExitSuccess;
  }
  std::vector<TAssignment> assignments;
  try {
    for (std::size_t i = 1; i < args.size(); ++i) {
      assignments.push_back(ParseAssignment("", args[i]));
    }
  } catch (const TUsageError& e) {
    return ReportUsageError("eval", e.what());
  }

  TFormula formula;
  if (!formula.Compile(args.front())) {
    std::printf("compile error: %s\n", formula.ErrorText().c_str());
    return 1;
  }
  for (const TAssignment& assignment : assignments) {
    if (!formula.SetValue(assignment.Name, assignment.Value)) {
      return ReportUsageError("eval", "the formula has no name '" + assignment.Name + "'");
    }
  }
  double value = 0.0;
  try {
    if (!formula.Evaluate(value)) {
      std::puts("math error");
      return 1;
    }
  } catch (const TFloatingPointFault& fault) {
    std::printf("fault: %s\n", TFloatingPointFault::KindText(fault.kind()));
    return 1;
  }
  std::printf("%s\n", FormatNumber(value).c_str());
  return 0;
}

}  // namespace sa::cli
