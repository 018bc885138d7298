// Child processes for the end-to-end tests: posix_spawn with pipes (or a pseudo-terminal)
// for the child's output, read with poll so neither pipe can fill up and stall the child.

#include "tools/ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace sa::test {
namespace {

constexpr std::chrono::seconds kToolTimeout{120};

void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Opens a pseudo-terminal; returns the primary side and sets secondary to the other one.
int OpenTerminal(int& secondary) {
  const int primary = posix_openpt(O_RDWR | O_NOCTTY);
  if (primary < 0) ThrowErrno("posix_openpt");
  if (grantpt(primary) != 0 || unlockpt(primary) != 0) ThrowErrno("grantpt");
  const char* name = ptsname(primary);
  if (name == nullptr) ThrowErrno("ptsname");
  secondary = open(name, O_RDWR | O_NOCTTY);
  if (secondary < 0) ThrowErrno("open pts");
  return primary;
}

// Appends what is readable on fd; false once the other end is closed (a pseudo-terminal
// reports that as EIO).
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  return false;
}

}  // namespace

TToolResult RunTool(const std::vector<std::string>& args, bool stderrOnTerminal) {
  TToolOptions options;
  options.stderrOnTerminal = stderrOnTerminal;
  return RunTool(args, options);
}

TToolResult RunTool(const std::vector<std::string>& args, const TToolOptions& options) {
  const bool captureOut = options.stdoutFile.empty();
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if (captureOut && pipe(outPipe) != 0) ThrowErrno("pipe");
  if (options.stderrOnTerminal) {
    errPipe[0] = OpenTerminal(errPipe[1]);
  } else if (pipe(errPipe) != 0) {
    ThrowErrno("pipe");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOut) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
  }
  // The test program may have been started with signals ignored or blocked (a background
  // job ignores SIGINT); the tool must meet them as a user's shell gives them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string program = options.program.empty() ? std::string(SIMANN_FIT) : options.program;
  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (captureOut) close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    if (captureOut) close(outPipe[0]);
    close(errPipe[0]);
    errno = spawned;
    ThrowErrno("posix_spawn");
  }

  TToolResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = captureOut ? 2 : 1;
  // A tool that blocks (on a pipe it should never have opened, say) fails its test instead
  // of hanging the suite: after the deadline it is killed, and its status says so.
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
  bool killed = false;
  bool signalled = options.signals.empty();
  while (open > 0) {
    if (!signalled && result.err.find(options.signalWhenErrHas) != std::string::npos) {
      for (const int signal : options.signals) kill(pid, signal);
      signalled = true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!killed && left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      result.err += "[killed: no end within the test's time limit]\n";
    }
    const int ready = poll(fds, 2, killed ? -1 : static_cast<int>(left.count()) + 1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!Drain(fds[i].fd, *sinks[i])) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno("waitpid");
  }
  result.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ExamplePath(const std::string& fileName) {
  return std::string(SA_SOURCE_DIR) + "/examples/" + fileName;
}

TTempDir::TTempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "simann-fit-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp");
  path_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TTempDir::Write(const std::string& name, const std::string& text) const {
  const std::string path = File(name);
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace sa::test
