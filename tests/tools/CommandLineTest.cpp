// The tool's top level: the version, help for each command and unknown commands.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace sa::test
