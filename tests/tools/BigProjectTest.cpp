// Projects far beyond what a user keeps: a plain text project of one million rows and a
// ".sa" project of 200 000 rows open with every row, fit a few steps and save again; a model
// of 1000 operations, the most a formula holds, fits a few steps. The files are generated
// in a temporary folder at test time and the time of each phase is printed. Builds without
// optimisation or with a sanitizer, where every call costs many times more, take a tenth of
// the rows: the same code paths, at a size that keeps the suite fast there.

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "data/Data.h"
#include "engine/RunHarness.h"
#include "engine/run/FitRun.h"
#include "expression/ThousandOperations.h"
#include "files/ProjectFile.h"
#include "tools/ToolProcess.h"

namespace sa {
namespace {

#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr int kPlainTextRows = 1000000;
#else
constexpr int kPlainTextRows = 100000;
#endif
constexpr int kSaRows = kPlainTextRows / 5;

class TPhaseClock {
 public:
  // Prints the time since the last call (or since construction) under name.
  void Lap(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    std::printf("[ big      ] %-40s %8.0f ms\n", name,
                std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Row i: x = i / 1000, y = 2x + 1 off by a few hundredths, weight 1 or 2.
double X(int i) {
  return i / 1000.0;
}
double Y(int i) {
  return 2.0 * X(i) + 1.0 + ((i % 7) - 3) * 0.01;
}
double W(int i) {
  return 1.0 + i % 2;
}

void AppendNumber(std::string& text, double value) {
  char digits[32];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// x, TAB, y, TAB, w and a line break.
void AppendRow(std::string& text, int i) {
  AppendNumber(text, X(i));
  text += '\t';
  AppendNumber(text, Y(i));
  text += '\t';
  AppendNumber(text, W(i));
  text += "\r\n";
}

std::string PlainTextProject(int rows) {
  std::string text =
      "Formel=a*x+b\\n\r\nLossFunc=Obs_Pred\r\nInit=100 0.5 0.1 0.5\r\nVars=x\r\nnTi0=0\r\n\r\n"
      "Data=\r\n";
  text.reserve(static_cast<std::size_t>(rows) * 32);
  for (int i = 0; i < rows; ++i) AppendRow(text, i);
  return text;
}

std::string SaProject(int rows) {
  std::string text = "[Suggested Function]\r\nModel=a*x+b\\n\r\n[Data]\r\nVars=x\r\nnRows=" +
                     std::to_string(rows) + "\r\nnCols=1\r\n";
  text.reserve(static_cast<std::size_t>(rows) * 40);
  for (int i = 0; i < rows; ++i) {
    text += "Row";
    text += std::to_string(i);
    text += '=';
    AppendRow(text, i);
  }
  text += "[Last Parameters]\r\na=1\r\nb=0\r\n";
  return text;
}

// Every row as generated, to the relative precision of the file's numbers.
void ExpectEveryRow(const TData& table, int rows, double precision) {
  ASSERT_EQ(table.RowCount, rows);
  ASSERT_EQ(table.VarCount, 1);
  const auto near = [precision](double a, double b) {
    return std::fabs(a - b) <= precision * std::fabs(b);
  };
  int wrong = 0;
  for (int i = 0; i < rows; ++i) {
    const TDataRec& row = table.Rows[static_cast<std::size_t>(i)];
    if (!near(row.X[0], X(i)) || !near(row.Y, Y(i)) || row.W != W(i)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// A few steps of a run over the table, as Calculate starts it, with its end report.
void FitAFewSteps(TData& table, int method, int steps, std::size_t parameters = 2) {
  TFormula model;
  TFormula loss;
  ASSERT_TRUE(model.Compile(table.Formula)) << model.ErrorText();
  ASSERT_TRUE(loss.Compile(table.LossFormula)) << loss.ErrorText();
  test::TRecordingReceiver receiver;
  TRunRequest request = test::EveryReport(steps);
  request.Method = method;
  request.Settings.ReadTable(table);
  TFitRun run(request, receiver, table, model, loss);
  run.WaitFor();
  EXPECT_TRUE(receiver.EndedOnce()) << "method " << method;
  EXPECT_TRUE(run.Summary().Success) << "method " << method << ": " << receiver.Errors().size();
  EXPECT_FALSE(receiver.Progress().empty()) << "method " << method;
  EXPECT_TRUE(std::isfinite(table.LossValue)) << "method " << method;
  // Every parameter of the model is fitted and written back.
  EXPECT_EQ(table.LastParams.size(), parameters) << "method " << method;
}

TEST(BigProject, APlainTextProjectOfAMillionRowsOpensFitsAFewStepsAndSaves) {
  test::TMessageRecorder messages;
  const test::TTempDir dir;
  const std::string path = dir.Write("big.txt", PlainTextProject(kPlainTextRows));
  std::printf("[ big      ] plain text project of %d rows\n", kPlainTextRows);
  TPhaseClock clock;

  TProjectIndexes indexes;
  std::unique_ptr<TData> table = ReadProjectFile(path, indexes);
  clock.Lap("plain text: open");
  ASSERT_TRUE(table) << (messages.entries.empty() ? "" : messages.entries[0].text);
  ExpectEveryRow(*table, kPlainTextRows, 1e-15);
  EXPECT_EQ(table->Formula, "a*x+b\n");

  FitAFewSteps(*table, 0, 3);
  clock.Lap("plain text: 3 steps of annealing");
  FitAFewSteps(*table, 3, 2);
  clock.Lap("plain text: 2 steps of Hooke and Jeeves");

  const std::string copy = dir.File("copy.txt");
  WriteProjectFile(*table, copy, indexes);
  clock.Lap("plain text: save");
  std::unique_ptr<TData> reopened = ReadProjectFile(copy, indexes);
  clock.Lap("plain text: open the saved file");
  ASSERT_TRUE(reopened);
  // The plain text format keeps six significant digits.
  ExpectEveryRow(*reopened, kPlainTextRows, 5e-6);
  // Only "End of iterations" boxes; no reader complained.
  EXPECT_EQ(messages.Texts("error"), std::vector<std::string>{});
  EXPECT_EQ(messages.Texts("exception"), std::vector<std::string>{});
}

TEST(BigProject, ASaProjectOfManyRowsOpensFitsAFewStepsAndSavesOverItself) {
  test::TMessageRecorder messages;
  const test::TTempDir dir;
  const std::string path = dir.Write("big.sa", SaProject(kSaRows));
  std::printf("[ big      ] .sa project of %d rows\n", kSaRows);
  TPhaseClock clock;

  TProjectIndexes indexes;
  std::unique_ptr<TData> table = ReadProjectFile(path, indexes);
  clock.Lap(".sa: open");
  ASSERT_TRUE(table);
  ExpectEveryRow(*table, kSaRows, 1e-15);

  FitAFewSteps(*table, 0, 3);
  clock.Lap(".sa: 3 steps of annealing");

  WriteProjectFile(*table, path, indexes);
  clock.Lap(".sa: save over the file");
  std::unique_ptr<TData> reopened = ReadProjectFile(path, indexes);
  clock.Lap(".sa: open the saved file");
  ASSERT_TRUE(reopened);
  ExpectEveryRow(*reopened, kSaRows, 1e-15);
  EXPECT_EQ(reopened->LastParams.size(), 2u);
  EXPECT_EQ(messages.Texts("exception"), std::vector<std::string>{});
}

// The thousand operations over the variable x and the parameters p0..p22.
std::string ThousandOperationModel() {
  return test::ThousandOperations([](int i) { return "p" + std::to_string(i); });
}

TEST(BigProject, AModelOfAThousandOperationsFitsAFewSteps) {
  test::TMessageRecorder messages;
  const std::string formula = ThousandOperationModel();
  TFormula over;
  ASSERT_FALSE(over.Compile("-" + formula));
  ASSERT_EQ(over.ErrorText(), "Function memory is full") << "the model is not at the limit";

  std::vector<TDataRec> rows;
  for (int i = 0; i < 100; ++i) {
    TDataRec row(1);
    row.X[0] = i * 0.01;
    row.Y = std::sin(i * 0.01);
    rows.push_back(row);
  }
  TData table(1, rows);
  table.VarNames = {"x"};
  table.Formula = formula;
  TPhaseClock clock;
  // The methods whose steps cost a bounded number of evaluations; a step of the gradient
  // method may search its line through over 2000 of them.
  const struct {
    int method;
    const char* lap;
  } runs[] = {{0, "1000 operations: 3 steps of annealing"},
              {1, "1000 operations: 3 steps of adaptive annealing"},
              {4, "1000 operations: 3 steps of Fletcher and Reeves"}};
  for (const auto& r : runs) {
    FitAFewSteps(table, r.method, 3, 23);
    clock.Lap(r.lap);
  }
}

}  // namespace
}  // namespace sa
