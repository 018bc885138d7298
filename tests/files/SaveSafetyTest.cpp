// A save that cannot complete (a folder the user may not write to, a disk that fills up
// before or while the file is written) leaves the project file that was there byte for
// byte, leaves no temporary file beside it, raises the writer's error and leaves the
// document as it was; in both formats.
// Each failing save runs in a child process, so that the file-size limit and the dropped
// rights it needs never reach the rest of the test program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "MessageRecorder.h"
#include "base/Messages.h"
#include "data/Data.h"
#include "files/ProjectFile.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TTempFolder;

// The outcome a child process reports through its pipe.
constexpr char kSkipped[] = "skipped: ";
constexpr char kNoError[] = "no error raised";

// Runs body in a forked child and returns the text it gave back. The child leaves with
// _exit, so neither the test framework nor the sanitizers run their exit work twice.
std::string InChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipeEnds[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("unexpected exception: ") + e.what();
    }
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = ::write(pipeEnds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child ended abnormally (status " + std::to_string(status) + ")";
  }
  return out;
}

// The save, as the document window calls it; the text of the error it raised.
std::string Save(TData& table, const std::string& path) {
  try {
    WriteProjectFile(table, path, TProjectIndexes{4, 3, 2});
    return kNoError;
  } catch (const TError& e) {
    return e.what();
  }
}

// A document whose file is far bigger than the limits below.
TData BigTable() {
  TData t(400, 3);
  for (int i = 0; i < t.RowCount; ++i) {
    TDataRec& row = t.Rows[static_cast<std::size_t>(i)];
    row.X = {i * 0.25, i * 1.5e-7, -i * 3.0};
    row.Y = i * 0.75 + 1;
    row.W = 1.0 + (i % 3);
  }
  t.VarNames = {"x", "t", "z"};
  t.Formula = "a*x+b*t\r\n+c*z\r\n";
  t.LossFormula = "Obs_Pred\r\n*Weight";
  t.Ti = {1, 2};
  t.nTi = 2;
  t.HasTiArray = true;
  t.LastParams = {{"a", 1}, {"b", 2}, {"c", 3}};
  return t;
}

// The document of the old file: three rows, the fewest a plain text project can hold.
TData OldTable() {
  TData t(3, 1);
  for (int i = 0; i < 3; ++i) {
    t.Rows[static_cast<std::size_t>(i)].X = {i + 0.5};
    t.Rows[static_cast<std::size_t>(i)].Y = 10.0 * i - 2.5;
  }
  t.VarNames = {"x"};
  t.Formula = "a*exp(-b*x)\n";
  return t;
}

enum class TFault { ReadOnlyFolder, FullDiskAtOnce, FullDiskMidway };

struct TCase {
  const char* file;
  TFault fault;
  const char* error;  // "" when it is "Unable to write to " and the path
};

std::string FaultName(TFault fault) {
  switch (fault) {
    case TFault::ReadOnlyFolder:
      return "read-only folder";
    case TFault::FullDiskAtOnce:
      return "disk full at the first byte";
    case TFault::FullDiskMidway:
      return "disk full midway";
  }
  return "?";
}

// The failing save, inside the child: the fault is set up, then the save runs.
std::string FailingSave(TFault fault, TData& table, const std::string& path) {
  if (fault == TFault::ReadOnlyFolder) {
    // Root writes into any folder; as another user the folder's rights apply.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return std::string(kSkipped) + "cannot give up root rights";
    }
    return Save(table, path);
  }
  // A write beyond the limit fails with EFBIG, as on a full disk, instead of killing the
  // process with SIGXFSZ.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = fault == TFault::FullDiskAtOnce ? 0 : 4096;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string(kSkipped) + "no file-size limit";
  return Save(table, path);
}

TEST(SaveSafety, AFailedSaveKeepsTheOldFileByteForByteAndRaisesTheWritersError) {
  const TCase cases[] = {
      {"doc.sa", TFault::ReadOnlyFolder, ""},
      {"doc.sa", TFault::FullDiskAtOnce, ""},
      {"doc.sa", TFault::FullDiskMidway, ""},
      {"DOC.SA", TFault::FullDiskMidway, ""},
      {"doc.txt", TFault::ReadOnlyFolder, "Error by creation File"},
      {"doc.txt", TFault::FullDiskAtOnce, "Error by creation File"},
      {"doc.txt", TFault::FullDiskMidway, "Error by creation File"},
      {"doc", TFault::FullDiskMidway, "Error by creation File"},
  };
  for (const TCase& c : cases) {
    const std::string name = std::string(c.file) + ", " + FaultName(c.fault);
    SCOPED_TRACE(name);
    const TTempFolder folder;
    const std::string path = folder.File(c.file);

    // The old file is a real project of its format, saved while nothing failed; so the test
    // also shows that what stays is still a document that opens.
    TData old = OldTable();
    ASSERT_EQ(Save(old, path), kNoError);
    ::chmod(path.c_str(), 0644);
    const std::string oldBytes = ReadBytes(path);
    ASSERT_FALSE(oldBytes.empty());

    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (c.fault == TFault::ReadOnlyFolder) ::chmod(dir.c_str(), 0555);
    TData table = BigTable();
    // The child reports the error and what the document's loss formula became.
    const std::string outcome =
        InChild([&] { return FailingSave(c.fault, table, path) + "|" + table.LossFormula; });
    ::chmod(dir.c_str(), 0755);
    if (outcome.rfind(kSkipped, 0) == 0) {
      ADD_FAILURE() << "could not set up the fault: " << outcome;
      continue;
    }

    const std::string expected = *c.error ? c.error : "Unable to write to " + path;
    EXPECT_EQ(outcome, expected + "|" + table.LossFormula) << "error raised | loss formula";
    EXPECT_EQ(ReadBytes(path), oldBytes);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{c.file}) << "a temporary file was left";

    test::TMessageRecorder messages;
    TProjectIndexes indexes;
    const std::unique_ptr<TData> reopened = ReadProjectFile(path, indexes);
    ASSERT_TRUE(reopened) << "the old file no longer opens";
    EXPECT_EQ(reopened->RowCount, old.RowCount);
    EXPECT_EQ(reopened->Rows[2].Y, old.Rows[2].Y);
    EXPECT_EQ(reopened->Formula, old.Formula);
    EXPECT_TRUE(messages.entries.empty());
  }
}

// The same fault without an old file: nothing is left behind, not even an empty file.
TEST(SaveSafety, AFailedFirstSaveLeavesNoFile) {
  for (const char* file : {"new.sa", "new.txt"}) {
    SCOPED_TRACE(file);
    const TTempFolder folder;
    const std::string path = folder.File(file);
    TData table = BigTable();
    const std::string outcome =
        InChild([&] { return FailingSave(TFault::FullDiskMidway, table, path); });
    EXPECT_NE(outcome, kNoError);
    EXPECT_TRUE(folder.Names().empty());
  }
}

}  // namespace
}  // namespace sa
