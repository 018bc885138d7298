// The --help texts of the tool and of each of its commands, written to stdout as they
// stand (each ends with a line break).
#pragma once

namespace sa::cli {

const char* MainHelp();
const char* FitHelp();
const char* EvalHelp();
const char* ConvertHelp();
const char* CheckHelp();
const char* ImportHelp();
const char* BatchHelp();
const char* CompareHelp();
const char* ModelsHelp();
const char* GuessHelp();
const char* ReportHelp();

}  // namespace sa::cli
