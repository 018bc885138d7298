// Comment removal in one streaming pass per marker kind against a literal reading of the
// rules: remove the first "//" comment while there is one, then the first "/*" comment,
// and again until neither marker is left.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "expression/FormulaCompiler.h"

namespace sa {
namespace {

bool RemoveCommentsStepByStep(std::string text, std::string& out, std::string& unterminated) {
  for (;;) {
    for (std::size_t at = text.find("//"); at != std::string::npos; at = text.find("//")) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.find('\r', at);
      if (end == std::string::npos) {
        text.erase(at);
      } else {
        text.erase(at, end - at + 1);
      }
    }
    const std::size_t at = text.find("/*");
    if (at == std::string::npos) break;
    const std::size_t close = text.find("*/", at);
    if (close == std::string::npos) {
      unterminated = text.substr(at);
      return false;
    }
    text.erase(at, close + 2 - at);
  }
  out = text;
  return true;
}

TEST(CommentRemovalTest, AgreesWithTheRulesOnRandomTexts) {
  // Few characters, so that markers, line ends and their overlaps are frequent.
  constexpr char kAlphabet[] = {'/', '/', '*', '*', '\n', '\r', 'a', ' '};
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 1);
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += kAlphabet[pick(random)];
    std::string expected;
    std::string expectedRest;
    const bool expectedOk = RemoveCommentsStepByStep(text, expected, expectedRest);
    std::string actual;
    std::string actualRest;
    const bool ok = RemoveComments(text, actual, actualRest);
    ASSERT_EQ(ok, expectedOk) << testing::PrintToString(text);
    if (ok) {
      ASSERT_EQ(actual, expected) << testing::PrintToString(text);
    } else {
      ASSERT_EQ(actualRest, expectedRest) << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace sa
