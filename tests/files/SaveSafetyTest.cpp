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

// Inside a child: gives up root's rights, which write to any file, so the file's own
// permission bits decide as they do for a user. Empty when done (or not needed).
std::string AsOrdinaryUser() {
  if (::geteuid() != 0) return {};
  if (::setgid(65534) == 0 && ::setuid(65534) == 0) return {};
  return std::string(kSkipped) + "cannot give up root rights";
}

// The rename that replaces a file needs only the folder's write permission; the file's own
// must hold too. The folder here is writable for everyone, the file is not writable for the
// user who saves: read-only for its owner, or another user's (when the tests run as root,
// the save runs as "nobody" and the file belongs to root).
TEST(SaveSafety, AFileTheUserMayNotWriteIsRefusedAndLeftAsItWas) {
  struct TFileCase {
    const char* file;
    mode_t mode;
    bool needsRoot;  // only root can make a file of another user
  };
  const TFileCase cases[] = {
      {"ro.sa", 0444, false},
      {"ro.txt", 0444, false},
      {"theirs.sa", 0644, true},
      {"theirs.txt", 0644, true},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.needsRoot && ::geteuid() != 0) continue;
    const TTempFolder folder;
    const std::string path = folder.File(c.file);
    TData old = OldTable();
    ASSERT_EQ(Save(old, path), kNoError);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const std::string dir = std::filesystem::path(path).parent_path().string();
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string oldBytes = ReadBytes(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    TData table = BigTable();
    const std::string outcome = InChild([&] {
      const std::string setUp = AsOrdinaryUser();
      return setUp.empty() ? Save(table, path) : setUp;
    });
    ::chmod(dir.c_str(), 0755);
    if (outcome.rfind(kSkipped, 0) == 0) {
      ADD_FAILURE() << "could not set up the user: " << outcome;
      continue;
    }
    const bool isSa = std::string(c.file).ends_with(".sa");
    EXPECT_EQ(outcome, isSa ? "Unable to write to " + path : "Error by creation File");
    EXPECT_TRUE(ReadBytes(path) == oldBytes) << "the file's bytes changed";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{c.file}) << "a temporary file was left";
  }
}

// A named pipe opened for reading waits for a writer, and a device such as /dev/zero feeds a
// reader without end: only regular files are opened, and anything else is refused at once
// ("Cannot open file"; the saves give their format's message and leave the name as it was).
// Each case runs in a child that an alarm ends, so a reader that blocks fails the test
// instead of hanging it.
TEST(SaveSafety, NamesThatAreNoRegularFileAreRefusedAtOnce) {
  const TTempFolder folder;
  ASSERT_EQ(::mkfifo(folder.File("pipe.sa").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(folder.File("pipe.txt").c_str(), 0644), 0);
  std::filesystem::create_symlink(folder.File("pipe.sa"), folder.File("to-pipe.sa"));
  std::filesystem::create_symlink("/dev/zero", folder.File("zero.sa"));
  std::filesystem::create_symlink("/dev/zero", folder.File("zero.txt"));
  std::filesystem::create_directory(folder.File("folder.txt"));
  for (const char* file :
       {"pipe.sa", "pipe.txt", "to-pipe.sa", "zero.sa", "zero.txt", "folder.txt"}) {
    SCOPED_TRACE(file);
    const std::string path = folder.File(file);
    const std::string outcome = InChild([&] {
      ::alarm(20);
      test::TMessageRecorder messages;
      TProjectIndexes indexes;
      const std::unique_ptr<TData> table = ReadProjectFile(path, indexes);
      std::string out = table ? "a table" : "";
      for (const std::string& text : messages.Texts()) out += "|" + text;
      TData doc = OldTable();
      return out + "|" + Save(doc, path);
    });
    const std::string saveError = std::string(file).ends_with(".sa") ? "Unable to write to " + path
                                                                     : "Error by creation File";
    EXPECT_EQ(outcome, "|Cannot open file " + path + ".|" + saveError);
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  }
}

}  // namespace
}  // namespace sa
