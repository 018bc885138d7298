// The tool's top level: the version, help for each command and unknown commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/FileNames.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

TEST(CommandLine, VersionPrintsTheProgramsVersionText) {
  const TToolResult r = RunTool({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, VersionText() + "\n");
  EXPECT_FALSE(VersionText().empty());
}

TEST(CommandLine, EveryCommandHasHelp) {
  for (const char* command : {"fit", "eval", "convert", "check"}) {
    const TToolResult r = RunTool({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_EQ(r.out.rfind("Usage: simann-fit " + std::string(command), 0), 0u) << r.out;
  }
  const TToolResult top = RunTool({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  for (const char* command : {"fit PROJECT", "eval FORMULA", "convert IN OUT", "check PROJECT"}) {
    EXPECT_NE(top.out.find(command), std::string::npos) << command;
  }
}

TEST(CommandLine, NoOrUnknownCommandIsAUsageError) {
  const TToolResult none = RunTool({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("Usage: simann-fit COMMAND", 0), 0u);

  const TToolResult unknown = RunTool({"fitt", "x.sa"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown command 'fitt'"), std::string::npos) << unknown.err;
}

// A command's result is its output: when standard output cannot take it (a full disk; here
// /dev/full), the command says so on stderr and exits with 4, where it used to exit 0 with
// nothing written. A fit saves all the same.
TEST(CommandLine, EveryCommandReportsAStandardOutputThatCannotBeWritten) {
  TTempDir dir;
  const std::string saved = dir.File("fitted.sa");
  const std::vector<std::vector<std::string>> commands = {
      {"fit", ExamplePath("plane.sa"), "--max-steps", "5", "--json", "--save", saved},
      {"fit", ExamplePath("plane.sa"), "--max-steps", "5"},
      {"eval", "1+2"},
      {"eval", "sqrt(-1)"},
      {"check", ExamplePath("plane.sa")},
      {"check", ExamplePath("plane.sa"), "--json"},
      {"--version"},
      {"--help"},
      {"convert", "--help"},
  };
  TToolOptions options;
  options.stdoutFile = "/dev/full";
  for (const std::vector<std::string>& args : commands) {
    const TToolResult r = RunTool(args, options);
    EXPECT_EQ(r.exitCode, 4) << args[0] << " " << args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find("simann-fit: cannot write to standard output"), std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(saved));
}

}  // namespace
}  // namespace sa::test
