// POSIX calls, because the standard library can neither flush a file to the disk nor
// create a file that must not exist yet.

#include "files/FileText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "base/LineBreak.h"
#include "base/Messages.h"

namespace sa {
namespace {

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  // Closes now, so that an error of close (a delayed write error on some file systems)
  // reaches the caller.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a save writes: the end of a chain of symbolic links (a relative target taken from
// the link's folder), so the links themselves survive, also a link whose target does not
// exist yet. None for a chain that does not end (a loop).
std::optional<std::string> ResolvedTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one lookup
  std::filesystem::path p = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(p, error)) return p.string();
    const std::filesystem::path next = std::filesystem::read_symlink(p, error);
    if (error) return std::nullopt;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return std::nullopt;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// temporary := "." name "." 12 hexdigits ".tmp", the name CreateTemporaryBeside gives.
std::string TemporaryName(const std::string& name, unsigned random, unsigned counter) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", random, counter & 0xffffu);
  return "." + name + suffix;
}

bool IsTemporaryOf(std::string_view entry, const std::string& name) {
  constexpr std::size_t kHexDigits = 12;
  constexpr std::string_view kEnd = ".tmp";
  const std::size_t head = name.size() + 2;  // "." name "."
  if (entry.size() != head + kHexDigits + kEnd.size()) return false;
  if (entry[0] != '.' || entry.substr(1, name.size()) != name || entry[head - 1] != '.') {
    return false;
  }
  for (char c : entry.substr(head, kHexDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return entry.substr(head + kHexDigits) == kEnd;
}

// A save killed between creating its temporary file and the rename leaves the file behind;
// the next save of the same file removes it. A save holds an exclusive lock on its temporary
// from creating it to the rename, so a temporary whose lock can be taken belongs to no save
// that still runs; one that is locked is another save's, while it writes. Only regular files
// of this user are taken, so another user's save in a shared folder is never touched.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, name)) continue;
    const int raw = ::openat(::dirfd(dir), entry->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (raw < 0) continue;
    const TFd file(raw);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    // A file system without locks (flock fails otherwise) has its temporaries removed as
    // they always were.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    // Still the file that was locked: the name may have been taken away and made again.
    struct stat now {};
    if (::fstatat(::dirfd(dir), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// A new, hidden file beside path, locked for as long as its descriptor is open; -1 when
// none could be made.
int CreateTemporaryBeside(const std::string& path, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + TemporaryName(NameOf(path), seed(), counter++);
    // 0666 leaves the user's umask to decide, as for any file the program creates.
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    // Between the open and the lock another save may have taken the new file for stale and
    // removed it (it waits for that one to let go of it): then the name no longer leads to
    // this file, and a new one is made.
    int locked = 0;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // Without locks (a file system that has none) the save goes on unguarded, as before.
    if (locked != 0) return fd;
    struct stat own {};
    struct stat named {};
    if (::fstat(fd, &own) == 0 && ::stat(tempPath.c_str(), &named) == 0 &&
        own.st_dev == named.st_dev && own.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// Writes what write puts, in pieces of about 1 MiB; after a failed write the rest is not
// written. An exception from write removes the temporary file (its descriptor is closed by
// its owner) and passes on.
bool WriteContent(int fd, const std::function<void(const TTextPut& put)>& write,
                  const std::string& tempPath) {
  constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  std::string buffer;
  buffer.reserve(kPieceBytes + 4096);
  bool ok = true;
  const TTextPut put = [&](std::string_view text) {
    if (!ok) return;
    if (buffer.size() + text.size() > kPieceBytes && !buffer.empty()) {
      ok = WriteAll(fd, buffer);
      buffer.clear();
    }
    if (text.size() > kPieceBytes) {
      ok = ok && WriteAll(fd, text);
    } else {
      buffer += text;
    }
  };
  try {
    write(put);
  } catch (...) {
    ::unlink(tempPath.c_str());
    throw;
  }
  return ok && WriteAll(fd, buffer);
}

// The number (from 1) of the first line longer than kMaxLineBytes, 0 when there is none;
// CR LF, LF and CR each end a line, as for the readers.
std::size_t FirstOverlongLine(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t line = 1; start < text.size(); ++line) {
    if (NextLine(text, start).size() > kMaxLineBytes) return line;
  }
  return 0;
}

}  // namespace

TFileReadResult ReadWholeFile(const std::string& path, std::string& content,
                              TWorkProgress* progress) {
  content.clear();
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer; O_NOCTTY: a terminal
  // must not become the process's own.
  const int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) {
    return errno == ENOENT || errno == ENOTDIR ? TFileReadResult::Missing : TFileReadResult::Failed;
  }
  TFd fd(raw);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TFileReadResult::Failed;
  // A file that grows while it is read is still read to its end.
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ReportProgress(progress, content.size(), static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return TFileReadResult::Failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return TFileReadResult::Ok;
}

bool ReadTextFile(const std::string& path, std::string& content, TWorkProgress* progress) {
  const TFileReadResult read = ReadWholeFile(path, content, progress);
  if (read == TFileReadResult::Missing) return false;
  if (read == TFileReadResult::Failed) throw TError("Cannot open file " + path);
  if (const std::size_t line = FirstOverlongLine(content)) {
    content.clear();
    content.shrink_to_fit();
    throw TError("Cannot open file " + path + ": line " + std::to_string(line) +
                 " is longer than 64 MiB");
  }
  return true;
}

bool SaveFileSafely(const std::string& path, std::string_view content) {
  return SaveFileSafely(path, [content](const TTextPut& put) { put(content); });
}

bool SaveFileSafely(const std::string& path,
                    const std::function<void(const TTextPut& put)>& write) {
  if (path.empty()) return false;
  const std::optional<std::string> resolved = ResolvedTarget(path);
  if (!resolved) return false;
  const std::string& target = *resolved;

  // The rename needs only the folder's write permission; the file's own must hold as well,
  // or a read-only file (or one of another user) would be replaced.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists &&
      (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    return false;
  }

  RemoveStaleTemporaries(target);
  std::string tempPath;
  const int raw = CreateTemporaryBeside(target, tempPath);
  if (raw < 0) return false;
  TFd fd(raw);

  bool ok = true;
  if (exists) {
    // Owner and group first: changing them may clear the set-id bits that fchmod then sets.
    // Only root may give a file away, so for others this keeps at most the group.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
        (void)::fchown(fd.Get(), static_cast<uid_t>(-1), old.st_gid);
      }
    }
    ok = ::fchmod(fd.Get(), old.st_mode & 07777) == 0;
  }
  ok = ok && WriteContent(fd.Get(), write, tempPath) && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder; the new file is in place already,
  // so a failure here is no failure of the save.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace sa
