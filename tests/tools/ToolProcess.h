// Runs the built simann-fit as a child process with an argument vector (no shell) and
// captures its stdout, stderr and exit code; temporary folders for the files it writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sa::test {

struct TToolResult {
  int exitCode = -1;  // the exit status, or 128 + the signal that ended the child
  int endSignal = 0;  // the signal that ended the child; 0 when it exited
  std::string out;
  std::string err;
};

struct TToolOptions {
  // The child's stderr is the secondary side of a pseudo-terminal (what a user at a console
  // has); its output is captured all the same.
  bool stderrOnTerminal = false;
  // A file the child's stdout is opened on (as "/dev/full") instead of the captured pipe.
  std::string stdoutFile;
  // Sent to the child, in this order and at once, when its stderr first holds
  // signalWhenErrHas (a sign that it has reached the point the test means).
  std::vector<int> signals;
  std::string signalWhenErrHas;
  // The program run instead of the built simann-fit (a copy of it elsewhere, say).
  std::string program;
};

// Runs SIMANN_FIT (or options.program) with args (its signals at their default actions, none blocked); a child
// still running after two minutes is killed (exit code 128 + SIGKILL, and a note on err).
TToolResult RunTool(const std::vector<std::string>& args, const TToolOptions& options);
TToolResult RunTool(const std::vector<std::string>& args, bool stderrOnTerminal = false);

// The absolute path of an example project of the source tree.
std::string ExamplePath(const std::string& fileName);

// A fresh folder under the system's temporary folder, removed with its content.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes text as it stands (line breaks included) to name; returns the path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFileText(const std::string& path);

}  // namespace sa::test
