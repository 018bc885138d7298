// simann-fit batch against the program's own fit of each group's project, and the promises
// of its output: one line per group in order, failed groups reported in place, shards that
// add up to the whole, a resumed run that ends where an uninterrupted one does.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MiniJson.h"
#include "ToolProcess.h"

namespace sa::test {
namespace {

// Four decay curves, the third with rows that are not contiguous when sorted is false.
std::string DecayTable(bool sorted) {
  std::ostringstream csv;
  csv.precision(17);
  csv << "well,dose,resp\n";
  std::vector<std::string> lines[4];
  for (int g = 0; g < 4; ++g) {
    const double k = 0.6 + 0.35 * g;
    for (int i = 0; i < 20; ++i) {
      const double x = 0.4 * i;
      const double noise = 0.01 * std::sin(7.0 * i + g);
      std::ostringstream line;
      line.precision(17);
      line << "W" << g << "," << x << "," << 3.0 * std::exp(-k * x) + 0.2 + noise << "\n";
      lines[g].push_back(line.str());
    }
  }
  for (int i = 0; i < 20; ++i) {
    for (int g = 0; g < 4; ++g) {
      if (sorted) continue;
      csv << lines[g][static_cast<std::size_t>(i)];
    }
  }
  if (sorted) {
    for (auto& group : lines) {
      for (auto& line : group) csv << line;
    }
  }
  return csv.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The output without its seconds column (the only figure that differs from run to run).
std::string WithoutSeconds(const std::string& csv) {
  std::string out;
  for (const std::string& line : Lines(csv)) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    cells.erase(cells.begin() + 4);
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    out += "\n";
  }
  return out;
}

const std::vector<std::string> kFit = {"--group", "well", "--model", "a*exp(-k*dose)+c",
                                       "--start", "a=1", "--start", "k=1"};

std::vector<std::string> Args(const std::string& data, const std::string& out,
                              std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"batch", data};
  args.insert(args.end(), kFit.begin(), kFit.end());
  args.insert(args.end(), {"--out", out});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(BatchCommand, EachGroupAgreesWithTheFitOfItsOwnProject) {
  TTempDir dir;
  const std::string data = dir.Write("plate.csv", DecayTable(true));
  const TToolResult batch = RunTool(Args(data, dir.File("out.jsonl")));
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  const std::vector<std::string> lines = Lines(ReadFileText(dir.File("out.jsonl")));
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> all = Lines(DecayTable(true));
  for (int g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    const TJson line = ParseJson(lines[static_cast<std::size_t>(g)]);
    EXPECT_EQ(line["group"].text, "W" + std::to_string(g));
    EXPECT_EQ(line["status"].text, "ok");
    // The group's rows as a project of their own, fitted by the program's own method.
    std::string rows = all[0] + "\n";
    for (std::size_t i = 1; i < all.size(); ++i) {
      if (all[i].rfind("W" + std::to_string(g) + ",", 0) == 0) rows += all[i] + "\n";
    }
    const std::string csv = dir.Write("g.csv", rows);
    const TToolResult import = RunTool({"import", csv, dir.File("g.sa"), "--x", "dose", "--y", "resp",
                                        "--model", "a*exp(-k*dose)+c"});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    const TToolResult fit = RunTool({"fit", dir.File("g.sa"), "--method", "5", "--loss", "0", "--set", "a=1",
                                     "--set", "k=1", "--json", "--quiet"});
    ASSERT_EQ(fit.exitCode, 0) << fit.err;
    const TJson own = ParseJson(fit.out);
    for (const char* p : {"a", "k", "c"}) {
      const double mine = line["parameters"][p].number;
      const double theirs = own["parameters"][p].number;
      EXPECT_NEAR(mine, theirs, 1e-9 * std::fabs(theirs)) << p;
      const double se = line["statistics"]["parameters"][p]["stderr"].number;
      const double ownSe = own["statistics"]["parameters"][p]["stderr"].number;
      EXPECT_NEAR(se, ownSe, 1e-6 * ownSe) << p;
    }
  }
}

TEST(BatchCommand, AnUnsortedTableShardsAndAResumeGiveTheSameLines) {
  TTempDir dir;
  const std::string sorted = dir.Write("sorted.csv", DecayTable(true));
  const std::string unsorted = dir.Write("unsorted.csv", DecayTable(false));
  ASSERT_EQ(RunTool(Args(sorted, dir.File("a.csv"))).exitCode, 0);
  const std::string whole = WithoutSeconds(ReadFileText(dir.File("a.csv")));
  ASSERT_EQ(Lines(whole).size(), 5u);  // the header and four groups

  ASSERT_EQ(RunTool(Args(unsorted, dir.File("u.csv"))).exitCode, 0);
  EXPECT_EQ(WithoutSeconds(ReadFileText(dir.File("u.csv"))), whole);

  ASSERT_EQ(RunTool(Args(sorted, dir.File("s1.csv"), {"--shard", "1/2"})).exitCode, 0);
  ASSERT_EQ(RunTool(Args(sorted, dir.File("s2.csv"), {"--shard", "2/2"})).exitCode, 0);
  const std::vector<std::string> w = Lines(whole), s1 = Lines(WithoutSeconds(ReadFileText(dir.File("s1.csv")))),
                                 s2 = Lines(WithoutSeconds(ReadFileText(dir.File("s2.csv"))));
  EXPECT_EQ(s1, (std::vector<std::string>{w[0], w[1], w[3]}));
  EXPECT_EQ(s2, (std::vector<std::string>{w[0], w[2], w[4]}));

  // A run ended while it wrote its third line: the cut line goes, the rest is fitted.
  const std::string full = ReadFileText(dir.File("a.csv"));
  const std::vector<std::string> fullLines = Lines(full);
  dir.Write("r.csv", fullLines[0] + "\n" + fullLines[1] + "\n" + fullLines[2].substr(0, 9));
  ASSERT_EQ(RunTool(Args(sorted, dir.File("r.csv"), {"--resume"})).exitCode, 0);
  EXPECT_EQ(WithoutSeconds(ReadFileText(dir.File("r.csv"))), whole);
}

TEST(BatchCommand, AGroupThatCannotBeFittedIsALineAndMistakesAreUsageErrors) {
  TTempDir dir;
  const std::string data = dir.Write("t.csv", DecayTable(true) + "W9,1,abc\nW9,2,3\n");
  const TToolResult r = RunTool(Args(data, dir.File("o.csv")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(ReadFileText(dir.File("o.csv")));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5].rfind("W9,\"line 82, column 3: 'abc' is not a number\",", 0), 0u) << lines[5];

  struct Case {
    std::vector<std::string> more;
    const char* words;
  } cases[] = {
      {{"--group", "plate"}, "no column 'plate'"},
      {{"--model", "a*(dose"}, "--model:"},
      {{"--start", "q=1"}, "'q' is not a parameter"},
      {{"--method", "gradient"}, "Levenberg-Marquardt"},
      {{"--loss", "2"}, "give --w"},
      {{"--shard", "3/2"}, "--shard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const TToolResult bad = RunTool(Args(data, dir.File("x.csv"), c.more));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find(c.words), std::string::npos) << bad.err;
  }
  EXPECT_EQ(RunTool({"batch", data, "--group", "well", "--model", "a*dose", "--out", data}).exitCode, 2);
  for (const std::vector<std::string>& models : {std::vector<std::string>{"--model-library", "exp-decay-1"},
                                                 std::vector<std::string>{"--model-library", "no-such-model"}}) {
    EXPECT_EQ(RunTool(Args(data, dir.File("x.csv"), models)).exitCode, 2);  // with --model too, or unknown
  }
}

TEST(BatchCommand, ALibraryModelStartsEachGroupFromItsOwnRows) {
  TTempDir dir;
  const std::string data = dir.Write("plate.csv", DecayTable(true));
  ASSERT_EQ(RunTool(Args(data, dir.File("typed.jsonl"))).exitCode, 0);
  const TToolResult r = RunTool({"batch", data, "--group", "well", "--x", "dose", "--model-library",
                                 "exp-decay-1", "--out", dir.File("library.jsonl")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> typed = Lines(ReadFileText(dir.File("typed.jsonl")));
  const std::vector<std::string> library = Lines(ReadFileText(dir.File("library.jsonl")));
  ASSERT_EQ(library.size(), typed.size());
  for (std::size_t g = 0; g < typed.size(); ++g) {
    const TJson mine = ParseJson(library[g]);
    const TJson theirs = ParseJson(typed[g]);
    EXPECT_EQ(mine["status"].text, "ok");
    // exp-decay-1 is a*exp(-k*x)+c: the same optimum from the rule's start as from a=1, k=1.
    for (const char* p : {"a", "k", "c"}) {
      EXPECT_NEAR(mine["parameters"][p].number, theirs["parameters"][p].number,
                  1e-7 * std::fabs(theirs["parameters"][p].number)) << p;
    }
  }
}

// The table is split line by line in both passes: any line break, a quoted cell before the
// group column (the first pass splits no further than the group's cell) or after it, and
// comment and blank lines give the groups of the plain table; a quoted cell left open is
// refused before any group is fitted.
TEST(BatchCommand, LineBreaksAndQuotedCellsGiveThePlainTablesGroups) {
  TTempDir dir;
  const std::string plain = DecayTable(true);
  ASSERT_EQ(RunTool(Args(dir.Write("plain.csv", plain), dir.File("plain-out.csv"))).exitCode, 0);
  const std::string expected = WithoutSeconds(ReadFileText(dir.File("plain-out.csv")));
  // The plain table's lines with a cell before and after each, and another line break.
  auto rewritten = [&](const std::string& before, const std::string& after, const std::string& br) {
    std::string text;
    const std::vector<std::string> lines = Lines(plain);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += (before.empty() ? "" : i == 0 ? "note," : before + ",") + lines[i];
      text += (after.empty() ? "" : i == 0 ? ",note" : "," + after) + br;
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string table;
  } cases[] = {
      {"CRLF", rewritten("", "", "\r\n")},
      {"CR", rewritten("", "", "\r")},
      {"a quoted note before the group", rewritten("\"a, \"\"b\"\"\"", "", "\n")},
      {"a quoted note after the values", rewritten("", "\"c, d\"", "\n")},
      {"comments and blank lines", "# plate 1\n" + rewritten("", "", "\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = dir.Write("t.csv", c.table);
    const TToolResult r = RunTool(Args(data, dir.File("o.csv"), {"--x", "dose", "--y", "resp"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutSeconds(ReadFileText(dir.File("o.csv"))), expected);
  }
  const std::string open = dir.Write("open.csv", plain + "W9,1,2,\"open\n");
  const TToolResult refused = RunTool(Args(open, dir.File("open-out.csv")));
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("line 82: a quoted cell goes on past the line's end"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("open-out.csv")));
}

// A start file gives each group it names its own start (columns by parameter name in any
// case and order; an empty cell keeps the common start, as does a group it lacks): after one
// iteration each group's line is that of a run started from those values, and a cell that is
// no number is refused with its place.
TEST(BatchCommand, AStartFileStartsEachGroupItNames) {
  TTempDir dir;
  const std::string data = dir.Write("plate.csv", DecayTable(true));
  const std::vector<std::string> once = {"--max-iterations", "1"};
  auto linesFrom = [&](const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> args = Args(data, dir.File(out), once);
    args.insert(args.end(), more.begin(), more.end());
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(WithoutSeconds(ReadFileText(dir.File(out))));
  };
  const std::string starts = dir.Write("starts.csv", "well,K,a\nW0,0.5,2\nW1,0.9,\n");
  const std::vector<std::string> fromFile = linesFrom("file.csv", {"--starts", starts});
  const std::vector<std::string> common = linesFrom("common.csv", {});
  const std::vector<std::string> w0 = linesFrom("w0.csv", {"--start", "a=2", "--start", "k=0.5"});
  const std::vector<std::string> w1 = linesFrom("w1.csv", {"--start", "k=0.9"});
  ASSERT_EQ(fromFile.size(), 5u);
  ASSERT_EQ(common.size(), 5u);
  EXPECT_EQ(fromFile[1], w0[1]);
  EXPECT_EQ(fromFile[2], w1[2]);
  EXPECT_EQ(fromFile[3], common[3]);
  EXPECT_EQ(fromFile[4], common[4]);
  EXPECT_NE(fromFile[1], common[1]);
  EXPECT_NE(fromFile[2], common[2]);

  const std::string bad = dir.Write("bad.csv", "well,k\nW0,0.5\nW1,fast\n");
  std::vector<std::string> args = Args(data, dir.File("bad-out.csv"), {"--starts", bad});
  const TToolResult refused = RunTool(args);
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("line 3, column 2: 'fast' is not a number"), std::string::npos)
      << refused.err;
}

// Groups are read, fitted and written by three threads in runs of a few thousand: a table
// of several runs comes out whole and in order, and an output that cannot be written ends
// the run with the message instead of leaving the reader or the fits waiting.
TEST(BatchCommand, ManyRunsComeOutInOrderAndAFullDiskEndsTheRun) {
  TTempDir dir;
  constexpr int kGroups = 9000;
  std::ostringstream csv;
  csv << "well,dose,resp\n";
  for (int g = 0; g < kGroups; ++g) {
    for (int i = 0; i < 3; ++i) csv << "G" << g << "," << i << "," << g + 2 * i << "\n";
  }
  const std::string data = dir.Write("lines.csv", csv.str());
  const std::vector<std::string> fit = {"batch", data, "--group", "well", "--model", "a*dose+b",
                                        "--threads", "2", "--out"};
  std::vector<std::string> args = fit;
  args.push_back(dir.File("lines-out.csv"));
  const TToolResult r = RunTool(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(ReadFileText(dir.File("lines-out.csv")));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kGroups) + 1);
  for (int g = 0; g < kGroups; g += 997) {
    EXPECT_EQ(lines[static_cast<std::size_t>(g) + 1].rfind("G" + std::to_string(g) + ",ok,", 0), 0u)
        << lines[static_cast<std::size_t>(g) + 1];
  }

  const std::string full = dir.File("full.csv");
  std::filesystem::create_symlink("/dev/full", full);
  args = fit;
  args.push_back(full);
  const TToolResult failed = RunTool(args);
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_NE(failed.err.find("cannot be written"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace sa::test
