// The tool's commands. Each takes the arguments after its name, reports its own usage
// errors and messages on stderr, and returns the process's exit code (see TExitCode).
#pragma once

#include <string>
#include <vector>

#include "StderrSink.h"

namespace sa::cli {

int FitCommand(std::vector<std::string> args, TStderrSink& sink);
int EvalCommand(std::vector<std::string> args);
int ConvertCommand(std::vector<std::string> args);
int CheckCommand(std::vector<std::string> args);
int ImportCommand(std::vector<std::string> args);
int BatchCommand(std::vector<std::string> args);
int CompareCommand(std::vector<std::string> args);
int ModelsCommand(std::vector<std::string> args);
int GuessCommand(std::vector<std::string> args);
int ReportCommand(std::vector<std::string> args);

}  // namespace sa::cli
