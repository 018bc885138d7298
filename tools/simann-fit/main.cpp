// simann-fit: the command-line fitter over the program's core. Dispatches on the command
// and turns anything that escapes a command into one line on stderr.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "HelpText.h"
#include "StderrSink.h"
#include "base/FileNames.h"
#include "base/MemoryPolicy.h"

// The first argument picks one command, the remaining ones are moved into its function, and the
// int it returns becomes the exit code. Branches store that code instead of returning, because a
// failure to finish standard output can still replace it at the end.
int main(int argc, char** argv) {
  sa::ReturnBigBlocksToTheSystem();
  using namespace sa::cli;
  TStderrSink sink;
  sa::SetMessageSink(&sink);

  const std::vector<std::string> all(argv + 1, argv + argc);
  if (all.empty()) {
    // Running with no command is a usage error, so the help goes to stderr; help that was asked
    // for goes to stdout with success.
    std::fputs(MainHelp(), stderr);
    return ExitUsage;
  }
  const std::string& command = all.front();
  // For "fit a b", command is "fit" and args is {a, b}. These are copies, so moving args away
  // leaves command, a reference into all, valid for the eval test below.
  std::vector<std::string> args(all.begin() + 1, all.end());
  int code = ExitUsage;
  try {
    if (command == "fit") {
      code = FitCommand(std::move(args), sink);
    } else if (command == "eval") {
      code = EvalCommand(std::move(args));
    } else if (command == "convert") {
      code = ConvertCommand(std::move(args));
    } else if (command == "check") {
      code = CheckCommand(std::move(args));
    } else if (command == "import") {
      code = ImportCommand(std::move(args));
    } else if (command == "batch") {
      code = BatchCommand(std::move(args));
    } else if (command == "compare") {
      code = CompareCommand(std::move(args));
    } else if (command == "models") {
      code = ModelsCommand(std::move(args));
    } else if (command == "guess") {
      code = GuessCommand(std::move(args));
    } else if (command == "report") {
      code = ReportCommand(std::move(args));
    } else if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(MainHelp(), stdout);
      code = ExitSuccess;
    } else if (command == "--version") {
      std::printf("%s\n", sa::VersionText().c_str());
      code = ExitSuccess;
    } else {
      code = ReportUsageError("", "unknown command '" + command + "'");
    }
  } catch (const std::exception& e) {
    sa::ShowException(e.what());
    code = ExitRunFailed;
  }
  // Every outcome of eval is its line on stdout; of the others, success is.
  if (!FinishStandardOutput() && (code == ExitSuccess || command == "eval")) {
    code = ExitOutputError;
  }
  // Unregisters the pointer while sink, a local of main, still exists.
  sa::SetMessageSink(nullptr);
  return code;
}
