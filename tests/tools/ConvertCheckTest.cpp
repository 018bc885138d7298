// "simann-fit convert" and "simann-fit check": round trips between the two formats, what
// check shows of a project, and the exit codes of both.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/MiniJson.h"
#include "tools/ProjectFixtures.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs check with --json and returns what it printed. The exit code gets only an EXPECT, as
// ASSERT_EQ needs a function that returns void, so after a failed check the caller still goes on
// with whatever came out. A parse or comparison failure that follows may then be a mere
// consequence.
std::string CheckJsonText(const std::string& project) {
  const TToolResult r = RunTool({"check", project, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Returns void so that ASSERT_EQ can be used, but that ends only this helper: the calling test
// runs on and then finds no usable output file. A conversion that succeeds must print nothing on
// standard output.
void Convert(const std::string& in, const std::string& out) {
  const TToolResult r = RunTool({"convert", in, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Convert, ProjectFileToProjectFileKeepsEverything) {
  TTempDir dir;
  for (const char* name : {"decay", "michaelis", "oscillation", "plane"}) {
    const std::string in = ExamplePath(std::string(name) + ".sa");
    const std::string out = dir.File(std::string(name) + ".sa");
    Convert(in, out);
    // The two JSON texts are compared as a whole, so a changed digit, a reordered key or a lost
    // last parameter fails here without the test having to name it.
    EXPECT_EQ(CheckJsonText(out), CheckJsonText(in)) << name;
  }
}

TEST(Convert, ThroughPlainTextKeepsDataModelAndSettingsButNotIndexesOrStarts) {
  TTempDir dir;
  // These keys must survive plain text. Of the other keys that check prints, last_params and the
  // three indexes are tested separately below, and max_iterations and starts fall back to their
  // defaults, as a later test shows.
  const std::vector<std::string> kept = {"vars",    "rows", "formula", "loss_formula", "alpha",
                                         "beta",    "r",    "c",       "sigma",        "etta",
                                         "epsilon", "h",    "delta",   "gamma",        "ti"};
  for (const char* name : {"decay", "michaelis", "oscillation", "plane"}) {
    const std::string original = ExamplePath(std::string(name) + ".sa");
    const std::string text = dir.File(std::string(name) + ".txt");
    const std::string back = dir.File(std::string(name) + ".sa");
    Convert(original, text);
    Convert(text, back);
    const TJson a = ParseJson(CheckJsonText(original));
    const TJson b = ParseJson(CheckJsonText(back));
    for (const std::string& key : kept) {
      // Equal sizes must be certain before the loop indexes both lists with the same i; the same
      // holds for the inner lists below.
      ASSERT_EQ(a[key].items.size(), b[key].items.size()) << name << " " << key;
      for (std::size_t i = 0; i < a[key].items.size(); ++i) {
        const TJson& x = a[key].items[i];
        const TJson& y = b[key].items[i];
        EXPECT_EQ(x.text, y.text) << name << " " << key << "[" << i << "]";
        ASSERT_EQ(x.items.size(), y.items.size());
        // A row is itself a list, so its numbers lie one level deeper than the names in vars. They
        // are compared as the literals check printed, with no tolerance.
        for (std::size_t k = 0; k < x.items.size(); ++k) {
          EXPECT_EQ(x.items[k].text, y.items[k].text) << name << " row " << i;
        }
      }
      // Covers the keys that hold a single value: their items are empty, so the loop above does
      // nothing for them.
      EXPECT_EQ(a[key].text, b[key].text) << name << " " << key;
    }
    EXPECT_TRUE(b["last_params"].items.empty()) << name;
    for (const char* index : {"loss_index", "method", "schedule"}) {
      // The index keys are there again because the last file is a project file. Their value is 0
      // whatever the original held: plane.sa, for example, starts with method 2.
      EXPECT_EQ(b[index].number, 0) << name << " " << index;
    }
    // The shipped plain text twin is what convert writes.
    EXPECT_EQ(ReadFileText(text), ReadFileText(ExamplePath(std::string(name) + ".txt"))) << name;
  }
}

TEST(Convert, IndexesOutsideTheirListsStayAsTheyAre) {
  TTempDir dir;
  TSaFixture f;
  f.model = "a*x+b";
  f.rows = LineRows();
  // A fit replaces such indexes by 0 for its run, but convert must not: 9, 12 and -2 have to come
  // out unchanged, the negative one included.
  f.method = 9;
  f.lossIndex = 12;
  f.schedule = -2;
  const std::string out = dir.File("out.sa");
  Convert(dir.Write("in.sa", SaText(f)), out);
  const TJson json = ParseJson(CheckJsonText(out));
  EXPECT_EQ(json["method"].number, 9);
  EXPECT_EQ(json["loss_index"].number, 12);
  EXPECT_EQ(json["schedule"].number, -2);
}

TEST(Convert, ExitCodes) {
  TTempDir dir;
  const std::string in = ExamplePath("plane.sa");
  const std::string pipe = dir.File("pipe.sa");
  // The pipe has no reader, so a convert that simply opened it for writing would wait for one. It
  // has to be refused like a path that cannot be written.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  struct TCase {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Failures with files exit with 3 and wrong arguments with 2. The two cases with a missing
  // folder differ only in the ending of OUT, which selects the writer and with it the message.
  const std::vector<TCase> cases = {
      {{"convert", dir.File("missing.sa"), dir.File("out.sa")}, 3, "Cannot open file"},
      {{"convert", in, dir.File("no/folder/out.sa")}, 3, "Unable to write to"},
      {{"convert", in, dir.File("no/folder/out.txt")}, 3, "Error by creation File"},
      {{"convert", in, pipe}, 3, "Unable to write to " + pipe},
      {{"convert", in}, 2, "expected IN and OUT"},
      {{"convert", in, dir.File("a.sa"), dir.File("b.sa")}, 2, "expected IN and OUT"},
      {{"convert", "--force", in, dir.File("a.sa")}, 2, "unknown option"},
  };
  for (const TCase& c : cases) {
    const TToolResult r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
}

// Splits at '\n' and keeps blank lines, while a final newline adds no empty line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Check, TextShowsTheDocumentAndTheStartOfARun) {
  TTempDir dir;
  TSaFixture f;
  f.model = "a*x\\n+c";  // two lines in the editor
  f.rows = LineRows();
  // One name matches the model and one does not: a starts at 1.5, c has no value and starts at 0,
  // and zz may appear only in the line of last parameters, not among the two parameters of the
  // model.
  f.lastParams = {{"a", "1.5"}, {"zz", "3"}};
  f.lossIndex = 12;
  f.method = 3;
  f.schedule = 7;
  const TToolResult r = RunTool({"check", dir.Write("p.sa", SaText(f))});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  for (const std::string& expected :
       {std::string("format: project file (.sa)"), std::string("rows: 4"),
        std::string("variables: 1"), std::string("names: x"), std::string("model: a*x"),
        std::string("       +c"), std::string("parameters: 2"), std::string("  a = 1.5"),
        std::string("  c = 0 (no last value; starts at 0)"),
        std::string("loss function: 12 (outside 0..10; a run uses 0)"),
        std::string("method: 3 (Hooke and Jeeves Method)"),
        std::string("schedule: 7 (Exponetial annealing 2)"), std::string("Alpha: 1"),
        std::string("Delta: 0.5"), std::string("Ti: none"),
        std::string("last parameters: a = 1.5, zz = 3")}) {
    // Whole lines are compared, so "rows: 4" is not satisfied by "rows: 40". The order of the
    // lines is not tested.
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n"
                                                                            << r.out;
  }

  const TToolResult text = RunTool({"check", ExamplePath("plane.txt")});
  EXPECT_TRUE(Contains(text.out, "format: plain text\n"));
  EXPECT_TRUE(Contains(text.out, "not kept in plain text (a run uses 0)"));
  EXPECT_TRUE(Contains(text.out, "names: x1 x2\n"));
}

TEST(Check, JsonHoldsTheWholeDocument) {
  const TJson sa = ParseJson(CheckJsonText(ExamplePath("plane.sa")));
  // Compares the names and their order, so a key that is added, dropped or moved in the output
  // needs a change here too.
  EXPECT_EQ(sa.Keys(),
            (std::vector<std::string>{"vars", "rows", "formula", "loss_formula", "alpha", "beta",
                                      "r", "c", "sigma", "etta", "epsilon", "h", "delta", "gamma",
                                      "max_iterations", "starts", "scale", "ti", "last_params",
                                      "loss_index", "method", "schedule"}));
  // Also keeps the access to items[6] below within the list.
  ASSERT_EQ(sa["rows"].items.size(), 25u);
  const TJson& row = sa["rows"].items[6];  // x1 = 1, x2 = 1
  ASSERT_EQ(row.items.size(), 4u) << "x1, x2, y, w";
  EXPECT_EQ(row.items[0].number, 1.0);
  EXPECT_EQ(row.items[1].number, 1.0);
  // The formula with 3, 1.5 and -0.7 for c0, c1 and c2 gives 3.8 at x1 = x2 = 1. The stored y is
  // an observation, so anything from 3.3 to 4.3 passes.
  EXPECT_NEAR(row.items[2].number, 3.0 + 1.5 - 0.7, 0.5);
  EXPECT_EQ(row.items[3].number, 1.0);
  EXPECT_EQ(sa["formula"].text, "c0+c1*x1+c2*x2\n");
  // Each last parameter is a pair of name and value; this is the name in the second pair.
  EXPECT_EQ(sa["last_params"].items[1].items[0].text, "c1");
  EXPECT_EQ(sa["method"].number, 2);

  const TJson txt = ParseJson(CheckJsonText(ExamplePath("plane.txt")));
  // The key must be absent, not 0, since 0 would look like an index stored in the file.
  EXPECT_FALSE(txt.Has("method")) << "plain text keeps no indexes";
  EXPECT_FALSE(txt.Has("loss_index"));
  EXPECT_TRUE(txt["last_params"].items.empty());
}

// A project of several sets shows them after everything else, in text and JSON alike; one
// without sets shows nothing of them (the keys of the test above).
TEST(Check, TheSetsOfAProjectWithTheirRowsAndOwnValues) {
  const std::string path = ExamplePath("dose_response.sa");
  const TToolResult text = RunTool({"check", path});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // Searched as one block, so the heading and the first two sets must follow each other directly
  // and in this order. The JSON part below looks at the fourth set.
  EXPECT_NE(text.out.find("data sets: 4 (fit: global; shared: Hill)\n"
                          "  Compound A: 22 rows; logEC50 = -7.5\n"
                          "  Compound B: 22 rows; logEC50 = -7\n"),
            std::string::npos)
      << text.out;

  const TJson json = ParseJson(CheckJsonText(path));
  EXPECT_EQ(json["set_fit_mode"].text, "global");
  ASSERT_EQ(json["shared"].items.size(), 1u);
  EXPECT_EQ(json["shared"].items[0].text, "Hill");
  ASSERT_EQ(json["sets"].items.size(), 4u);
  const TJson& last = json["sets"].items[3];
  EXPECT_EQ(last["name"].text, "Compound D");
  // Within a set, rows is a count, unlike the top-level rows, which is the list of the rows
  // themselves.
  EXPECT_EQ(last["rows"].number, 22);
  ASSERT_EQ(last["start_values"].items.size(), 1u);
  EXPECT_EQ(last["start_values"].items[0].items[0].text, "logEC50");
  EXPECT_EQ(last["start_values"].items[0].items[1].number, -5.5);
  EXPECT_TRUE(last["param_limits"].items.empty());
}

// Every setting a project holds is shown, the method settings that newer files keep too:
// their stored values from a project file, their defaults from plain text, which keeps none.
TEST(Check, TextAndJsonShowEverySettingTheProjectHolds) {
  TTempDir dir;
  TSaFixture f;
  f.model = "a*x+b";
  f.rows = LineRows();
  // Both method settings differ from the defaults expected below (250 against 1000, 40 against
  // 16), so a stored value cannot be mistaken for a default. Gamma is the counterpart that plain
  // text does keep.
  f.extraSettings = "MaxIterations=250\r\nStarts=40\r\nGamma=0.25\r\n";
  const std::string project = dir.Write("p.sa", SaText(f));
  const std::string plain = dir.File("p.txt");
  Convert(project, plain);
  struct TCase {
    std::string file;
    std::string maxIterations, starts;
  };
  for (const TCase& c : {TCase{project, "250", "40"}, TCase{plain, "1000", "16"}}) {
    const TToolResult r = RunTool({"check", c.file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    for (const std::string& expected :
         {std::string("Gamma: 0.25"), "MaxIterations: " + c.maxIterations,
          "Starts: " + c.starts}) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
          << c.file << ": " << expected << "\n"
          << r.out;
    }
    const TJson json = ParseJson(CheckJsonText(c.file));
    EXPECT_EQ(json["gamma"].number, 0.25) << c.file;
    EXPECT_EQ(json["max_iterations"].number, std::stod(c.maxIterations)) << c.file;
    EXPECT_EQ(json["starts"].number, std::stod(c.starts)) << c.file;
  }
}

TEST(Check, JsonStaysValidForAnyTextInTheFile) {
  TTempDir dir;
  TSaFixture f;
  // A quote and a backslash, a Latin-1 byte from an old file, UTF-8 as it should be.
  f.vars = "\"say \"\"hi\"\"\",caf\xE9,\xC3\xA9t\xC3\xA9";
  // A hex escape in C++ takes in every hex digit that follows it. Here '+' ends \xE9; a letter
  // from a to f or a digit in its place would change the byte.
  f.model = "a*caf\xE9+b";
  // Three variables need five fields a row: x1, x2, x3, y and w.
  f.rows = {"1\t2\t3\t4\t1", "2\t3\t4\t5\t1", "3\t4\t5\t6\t1"};
  std::string text = SaText(f);
  // The fixture's text says one column, which must match the three names and the wider rows. The 7
  // is the length of "nCols=1"; if the fixture stopped writing that text, find would return npos
  // and replace would throw.
  text.replace(text.find("nCols=1"), 7, "nCols=3");
  const TJson json = ParseJson(CheckJsonText(dir.Write("p.sa", text)));
  ASSERT_EQ(json["vars"].items.size(), 3u);
  // Inside a quoted name a doubled quote stands for one quote.
  EXPECT_EQ(json["vars"].items[0].text, "say \"hi\"");
  // The single byte E9 comes out as the two bytes C3 A9, while the next name, already UTF-8, must
  // not be encoded a second time.
  EXPECT_EQ(json["vars"].items[1].text, "caf\xC3\xA9");
  EXPECT_EQ(json["vars"].items[2].text, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(json["formula"].text, "a*caf\xC3\xA9+b\n");
}

TEST(Check, ExitCodes) {
  TTempDir dir;
  // Row0 has the letter x where a number belongs.
  const std::string bad = dir.Write("bad.sa", "[Data]\r\nnRows=1\r\nnCols=1\r\nRow0=x\t1\r\n");
  // Names that are no regular file are refused at once; a reader that opened them would wait
  // for a writer of the pipe, or read the device without end (the tool's time limit shows it).
  const std::string pipe = dir.File("pipe.sa");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string zero = dir.File("zero.txt");
  // The link gives the device a .txt name, so the plain text side is tried as well as the project
  // file side, which the pipe and the folder cover with .sa.
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string folder = dir.File("folder.sa");
  std::filesystem::create_directory(folder);
  struct TCase {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // The usage cases name the invalid file on purpose: they must end with 2, not 3, so the
  // arguments are judged before the file's content.
  const std::vector<TCase> cases = {
      {{"check", bad}, 3, "Invalid Data"},
      {{"check", dir.File("missing.txt")}, 3, "Cannot open file"},
      {{"check", pipe}, 3, "error: Cannot open file " + pipe + "\n"},
      {{"check", zero}, 3, "error: Cannot open file " + zero + "\n"},
      {{"check", folder}, 3, "error: Cannot open file " + folder + "\n"},
      {{"check"}, 2, "missing PROJECT"},
      {{"check", bad, bad}, 2, "more than one project"},
      {{"check", "--xml", bad}, 2, "unknown option"},
  };
  for (const TCase& c : cases) {
    const TToolResult r = RunTool(c.args);
    // Uses back() because one case consists of "check" alone and has no args[1].
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    // A failed check leaves standard output empty, so a script reading it never receives half a
    // document.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace sa::test
