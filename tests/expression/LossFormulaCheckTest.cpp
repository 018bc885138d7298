// The loss-formula check: what a loss formula may name, and its one message per refusal.

#include <gtest/gtest.h>

#include <thread>

#include "MessageRecorder.h"
#include "expression/LossFormulaCheck.h"
#include "expression/Formula.h"

namespace sa::test {
namespace {

// Each case compiles a model, hands it with a loss text to CheckLossFormula, and compares the
// returned flag and the recorded messages with what the case expects. The two tests after the
// table keep to one model each: one looks at the model after a check, the other runs the check on
// a worker thread and looks at which sink got the error. The recorder has to exist before the
// check runs, since the messages are read from its entries afterwards.
struct TCase {
  const char* model;
  const char* loss;
  const char* message;  // nullptr: accepted
};

class LossFormulaCheckTest : public testing::TestWithParam<TCase> {};

TEST_P(LossFormulaCheckTest, AcceptsOrShowsOneMessage) {
  const TCase& c = GetParam();
  TFormula model;
  // The result is not asserted, because the table also holds models that fail to compile, such as
  // "a*Var1+".
  model.Compile(c.model);
  TMessageRecorder recorder;
  const bool accepted = CheckLossFormula(model, c.loss);
  if (c.message == nullptr) {
    EXPECT_TRUE(accepted) << c.loss;
    EXPECT_TRUE(recorder.entries.empty()) << c.loss;
  } else {
    EXPECT_FALSE(accepted) << c.loss;
    // An assertion rather than an expectation: entries[0] is read next and must exist.
    ASSERT_EQ(recorder.entries.size(), 1u) << c.loss;
    EXPECT_EQ(recorder.entries[0].kind, "error");
    EXPECT_EQ(recorder.entries[0].text, c.message);
  }
}

constexpr const char* kForeign =
    "you must only use the variable, which the function model contains";
constexpr const char* kNoObsPred = "you must use Obs_Pred";

// Letter case does not count, so obs_pred and B pass for Obs_Pred and b. The names pi and e pass
// although the model lacks them, while c is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, LossFormulaCheckTest,
    testing::Values(
        TCase{"a*Var1+b", "Obs_Pred", nullptr}, TCase{"", "Obs_Pred", nullptr},
        TCase{"a*Var1+b", "Obs_Pred^2*Weight", nullptr},
        TCase{"a*Var1+b", "obs_pred*WEIGHT", nullptr}, TCase{"a*Var1+b", "Obs_Pred^2+a", nullptr},
        TCase{"a*Var1+b", "abs(Obs_Pred)*var1/B", nullptr},
        TCase{"a*Var1+b", "pi*Obs_Pred+e", nullptr}, TCase{"a*Var1+b", "Obs_Pred^2+c", kForeign},
        TCase{"a*Var1+b", "Weight*2", kNoObsPred}, TCase{"a*Var1+b", "", kNoObsPred},
        // names are tested before the presence of Obs_Pred
        TCase{"a*Var1+b", "c*Weight", kForeign},
        TCase{"a*Var1+b", "abs(Obs_Pred", "close interval to (Obs_Pred not found"},
        TCase{"a*Var1+b", "Obs_Pred+", "Error at +"},
        // a model whose last compile failed has no names
        TCase{"a*Var1+", "Obs_Pred*Weight", nullptr}, TCase{"a*Var1+", "Obs_Pred*a", kForeign}));

TEST(LossFormulaCheckTest, LeavesTheModelAlone) {
  TFormula model;
  ASSERT_TRUE(model.Compile("a*x"));
  model.SetValue("a", 2.5);
  TMessageRecorder recorder;
  EXPECT_TRUE(CheckLossFormula(model, "Obs_Pred*a"));
  EXPECT_EQ(model.Text(), "a*x");
  // The two symbols are a and x; a third would mean that Obs_Pred had leaked into the model.
  EXPECT_EQ(model.SymbolCount(), 2);
  EXPECT_EQ(model.FindSymbol("a")->Value, 2.5);
}

TEST(LossFormulaCheckTest, MessageGoesToTheThreadSink) {
  TFormula model;
  ASSERT_TRUE(model.Compile("a*x"));
  TMessageRecorder programSink;
  // A sink that does not install itself program-wide.
  struct TThreadRecorder : IMessageSink {
    std::vector<std::string> errors;
    void Error(const std::string& text) override { errors.push_back(text); }
    void Info(const std::string&) override {}
    TAnswer Ask(const std::string&, TAskButtons) override { return TAnswer::Cancel; }
    void Exception(const std::string&) override {}
  } threadSink;
  std::thread worker([&] {
    const TScopedThreadSink scope(&threadSink);
    EXPECT_FALSE(CheckLossFormula(model, "Weight"));
  });
  // The join comes before the errors are read, so the worker can no longer be writing to them.
  worker.join();
  EXPECT_EQ(threadSink.errors, std::vector<std::string>{kNoObsPred});
  EXPECT_TRUE(programSink.entries.empty());
}

}  // namespace
}  // namespace sa::test
