// What every command of the tool shares: its exit codes, the usage error, and reading
// options of the forms "--name value" and "--name=value" from an argument vector.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sa::cli {

// Exit codes of fit, convert and check (eval uses 0 and 1 for its value, 2 for usage, and
// 4 like every command). A fit that SIGINT or SIGTERM stopped ends with 128 + the signal's
// number (InterruptedExitCode).
enum TExitCode : int {
  ExitSuccess = 0,      // also a run stopped by --max-steps or --max-seconds
  ExitRunFailed = 1,    // the run (or the model) failed; its message is on stderr
  ExitUsage = 2,        // the command line is wrong
  ExitFileError = 3,    // a file cannot be read or written; the reader's message is on stderr
  ExitOutputError = 4,  // standard output could not be written (a full disk, say)
};

// A wrong command line; the text says what is wrong (without the program name).
class TUsageError : public std::runtime_error {
 public:
  explicit TUsageError(const std::string& message) : std::runtime_error(message) {}
};

// Walks the arguments of one command. An argument "--" ends the options: everything after
// it is positional, also text that starts with '-'.
class TArgCursor {
 public:
  explicit TArgCursor(std::vector<std::string> args) : args_(std::move(args)) {}

  bool AtEnd() const { return pos_ >= args_.size(); }
  // The next argument; it is consumed.
  const std::string& Take() { return args_[pos_++]; }

  // When the next argument is the option name (alone or as "name=value"), consumes it and
  // returns its value, taken from after '=' or from the following argument. Raises a usage
  // error when the value is missing. Nothing when the next argument is another one.
  std::optional<std::string> Option(std::string_view name);
  // When the next argument is exactly the flag, consumes it.
  bool Flag(std::string_view name);
  // True when the next argument looks like an option ("-x", "--xyz") and options have
  // not been ended by "--", which this consumes.
  bool NextIsOption();

 private:
  std::vector<std::string> args_;
  std::size_t pos_ = 0;
  bool optionsEnded_ = false;
};

// An integer option value within [low, high], else a usage error naming the option.
long long IntegerInRange(std::string_view option, const std::string& text, long long low,
                         long long high);

// Appends the comma-separated column names of an option's value: "a,b" gives "a" and "b",
// "a," gives "a" and an empty name.
void AddColumns(std::vector<std::string>& to, const std::string& value);

// "simann-fit CMD: message" and the hint to --help on stderr; returns ExitUsage.
int ReportUsageError(std::string_view command, const std::string& message);

// Flushes standard output and tells whether everything written to it arrived; when not,
// says so on stderr. A command's result is its output, so a write that failed is no success.
bool FinishStandardOutput();

}  // namespace sa::cli
