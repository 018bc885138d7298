// Option reading shared by the commands.

#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "NumberFormat.h"

namespace sa::cli {

// Walks a command's arguments left to right and turns failures into messages and exit codes. A
// command's loop asks NextIsOption first, then offers the argument to Flag and Option, which move
// the cursor only when they match, and otherwise uses Take. The answer here can change the cursor:
// a "--" is stepped over, so the caller must test AtEnd again before taking a positional.
bool TArgCursor::NextIsOption() {
  if (AtEnd() || optionsEnded_) return false;
  const std::string& next = args_[pos_];
  if (next == "--") {
    optionsEnded_ = true;
    ++pos_;
    return false;
  }
  // A lone "-" is a file name by custom; "-1" is a number, not an option.
  return next.size() > 1 && next[0] == '-' && !(next[1] >= '0' && next[1] <= '9') && next[1] != '.';
}

std::optional<std::string> TArgCursor::Option(std::string_view name) {
  if (AtEnd() || optionsEnded_) return std::nullopt;
  const std::string& next = args_[pos_];
  if (next == name) {
    if (pos_ + 1 >= args_.size()) {
      throw TUsageError("option " + std::string(name) + " needs a value");
    }
    // The following argument is the value whatever it looks like, even "--" or text starting with
    // '-'.
    pos_ += 2;
    return args_[pos_ - 1];
  }
  // The '=' must come right after the name, so "--mode" does not match "--model=x".
  if (next.size() > name.size() && next.compare(0, name.size(), name) == 0 &&
      next[name.size()] == '=') {
    ++pos_;
    return next.substr(name.size() + 1);
  }
  return std::nullopt;
}

bool TArgCursor::Flag(std::string_view name) {
  if (AtEnd() || optionsEnded_ || args_[pos_] != name) return false;
  ++pos_;
  return true;
}

long long IntegerInRange(std::string_view option, const std::string& text, long long low,
                         long long high) {
  const std::optional<std::int64_t> value = ParseInteger(text);
  // Text that is no integer and a number out of range raise the same error; both bounds are
  // allowed.
  if (!value || *value < low || *value > high) {
    throw TUsageError(std::string(option) + " takes an integer from " + std::to_string(low) +
                      " to " + std::to_string(high) + ", not '" + text + "'");
  }
  return *value;
}

bool FinishStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return true;
  // An earlier write may have failed with its error long gone; the flush tells its own.
  const std::string reason = !flushed && error != 0 ? std::string(": ") + std::strerror(error) : "";
  std::fprintf(stderr, "simann-fit: cannot write to standard output%s\n", reason.c_str());
  return false;
}

int ReportUsageError(std::string_view command, const std::string& message) {
  const std::string name = command.empty() ? "simann-fit" : "simann-fit " + std::string(command);
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), message.c_str(), name.c_str());
  return ExitUsage;
}

void AddColumns(std::vector<std::string>& to, const std::string& value) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // At the last name comma is npos, and substr cuts the oversized count at the end. For "a,b"
    // start goes 0, then 2; an empty value adds one empty name.
    to.push_back(value.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace sa::cli
