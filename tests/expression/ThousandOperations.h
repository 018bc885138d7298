// The largest formula the language takes: exactly 1000 operations, for the big-input tests
// of the evaluator and of whole fits.
#pragma once

#include <functional>
#include <iterator>
#include <string>

namespace sa::test {

// 64 operands under chains of 13 functions, 41 of them -x, joined by 63 operators:
// 64 + 41 + 64 * 13 + 63 = 1000 operations. The other 23 operands are parameter(0) to
// parameter(22).
inline std::string ThousandOperations(const std::function<std::string(int)>& parameter) {
  const char* functions[] = {"abs",  "atan", "tanh", "cos",  "sin", "sign", "floor",
                             "ceil", "abs",  "tanh", "atan", "cos", "sin"};
  std::string text;
  for (int term = 0; term < 64; ++term) {
    if (term > 0) text += term % 2 ? "+" : "-";
    for (const char* f : functions) {
      text += f;
      text += '(';
    }
    text += term < 41 ? std::string("-x") : parameter(term - 41);
    text.append(std::size(functions), ')');
  }
  return text;
}

}  // namespace sa::test
