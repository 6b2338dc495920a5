/*
 * Reads, rewrites and cleans up files that several processes may use at once. An update locks the
 * file, reads it, lets the caller's function work out the new text and renames a finished
 * temporary file over the old one, so readers need no lock. Because the lock belongs to the opened
 * file and not to its name, an update must check after waiting that the path still leads to the
 * file it locked. Settings files have a size limit, and one above it goes to a process-wide report
 * function. Temporary files stay locked while their writer lives, which is how the sweep tells
 * abandoned ones.
 */
#include "platform/filelock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/fd.h"

namespace platform {
namespace {

enum class ReadResult { Done, Failed, TooLarge };

// Reads the rest of the file; a file of more than maxBytes is left unread when its size says
// so, and read no further than the limit when it grows meanwhile. size: what was found.
ReadResult ReadFd(int fd, std::string& out, uint64_t maxBytes, uint64_t& size) {
  out.clear();
  struct stat st {};
  // Only a regular file's size foretells how much can be read; for other kinds the check in the
  // loop sets the limit.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > maxBytes) {
    size = static_cast<uint64_t>(st.st_size);
    return ReadResult::TooLarge;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Failed;
    }
    if (n == 0) return ReadResult::Done;
    // With a limit of 100000, a second full block would make 131072 bytes and is refused, while
    // exactly 100000 bytes still pass. The size reported from here is what had been read, not the
    // whole file.
    if (out.size() + static_cast<uint64_t>(n) > maxBytes) {
      size = out.size() + static_cast<uint64_t>(n);
      out.clear();
      out.shrink_to_fit();
      return ReadResult::TooLarge;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

std::atomic<OversizedFileReport> g_oversizedReport{nullptr};

void ReportOversized(const std::string& path, uint64_t size) {
  // Loaded once, so the pointer tested is the pointer called even if another thread changes it
  // meanwhile.
  if (OversizedFileReport report = g_oversizedReport.load()) report(path, size);
}

// One write may take only part of the data, so the loop goes on from the first byte not yet
// written.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Keeps temporary names short whatever the target is called: at most 1 + 64 + 4 + 6 = 75 bytes,
// well within the usual limit of 255.
constexpr size_t kTempBaseBytes = 64;
constexpr char kTempMarker[] = ".tmp";
constexpr size_t kTempRandomChars = 6;
// A temporary file this old and unlocked has lost its writer.
constexpr time_t kStaleTempSeconds = 2;

// Writes data to a fresh temporary file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& data, mode_t mode) {
  // The temporary file lies in the target's folder because rename cannot cross file systems. The
  // data is synced before the rename, so a crash should not leave the new name on unwritten
  // content; on a failure before it, the old file is untouched.
  std::string tmpl;
  int fd = CreateTempBeside(path, tmpl);
  if (fd < 0) return false;
  Fd tmp(fd);
  // Renamed while still open and locked, so a sweep never takes it for a dead writer's.
  bool ok = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmpl.c_str());
  return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes,
                   uint64_t* refusedSize) {
  if (refusedSize) *refusedSize = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Fd f(fd);
  uint64_t size = 0;
  const ReadResult result = ReadFd(fd, out, maxBytes, size);
  if (result == ReadResult::TooLarge && refusedSize) *refusedSize = size;
  return result == ReadResult::Done;
}

bool ReadSettingsFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Fd f(fd);
  uint64_t size = 0;
  const ReadResult result = ReadFd(fd, out, kMaxSettingsFileBytes, size);
  if (result == ReadResult::TooLarge) ReportOversized(path, size);
  return result == ReadResult::Done;
}

void SetOversizedSettingsFileReport(OversizedFileReport report) { g_oversizedReport = report; }

namespace {

// UpdateFileLocked within a size limit; a settings file over it is reported.
bool UpdateWithin(const std::string& path, const FileUpdate& update, bool createIfMissing,
                  mode_t newFileMode, uint64_t maxBytes, bool isSettings) {
  // Each new attempt closes the descriptor and so drops its lock. The bound ends the loop with
  // false if other writers keep replacing the file.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    bool created = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!createIfMissing) return true;
      // O_EXCL makes exactly one writer the creator, which decides the existed flag and the file
      // mode below.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
      if (fd < 0 && errno == EEXIST) continue;  // another writer created it first
      created = fd >= 0;
    }
    if (fd < 0) return false;
    Fd f(fd);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    // The file may have been replaced while we waited: lock the current one instead.
    struct stat held {
    }, now{};
    if (::fstat(fd, &held) != 0) return false;
    // Say A and B both open inode 10, and A renames inode 11 over it. B then gets the lock on 10,
    // sees 11 at the path and starts again; otherwise it would build on the old text and undo A's
    // change.
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev)
      continue;
    std::string current;
    uint64_t size = 0;
    switch (ReadFd(fd, current, maxBytes, size)) {
      case ReadResult::Done:
        break;
      case ReadResult::TooLarge:
        if (isSettings) ReportOversized(path, size);
        return false;
      case ReadResult::Failed:
        return false;
    }
    bool existed = !created;
    std::string replacement;
    // False from the function means there is nothing to write and counts as success. It runs under
    // the lock, so updating the same path from inside it would wait forever.
    if (!update(current, existed, replacement)) return true;
    // The temporary file starts with its own mode, so the old file's is carried over. The old
    // file's lock is held until the rename is done.
    return ReplaceFile(path, replacement, created ? newFileMode : held.st_mode);
  }
  return false;
}

}  // namespace

bool UpdateFileLocked(const std::string& path, const FileUpdate& update, bool createIfMissing,
                      mode_t newFileMode) {
  return UpdateWithin(path, update, createIfMissing, newFileMode, kNoSizeLimit, false);
}

bool UpdateSettingsFile(const std::string& path, const FileUpdate& update, bool createIfMissing) {
  return UpdateWithin(path, update, createIfMissing, 0600, kMaxSettingsFileBytes, true);
}

// The caller receives an open, locked descriptor and must rename or delete the file. For
// "/x/a.ini" the name is "/x/.a.ini.tmp" followed by six random characters.
int CreateTempBeside(const std::string& path, std::string& tempPath) {
  const size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.size() > kTempBaseBytes) base.resize(kTempBaseBytes);
  std::string tmpl = DirName(path) + "/." + base + kTempMarker + std::string(kTempRandomChars, 'X');
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  tempPath = tmpl;
  return fd;
}

bool IsTempFileName(const std::string& name) {
  const size_t marker = sizeof kTempMarker - 1;
  if (name.size() < 1 + marker + kTempRandomChars || name[0] != '.') return false;
  // ".a.ini.tmpQ3x9Zk" has 16 characters, so the marker must start at 16 - 6 - 4 = 6. This has to
  // match the names CreateTempBeside builds.
  const size_t at = name.size() - kTempRandomChars - marker;
  if (name.compare(at, marker, kTempMarker) != 0) return false;
  for (size_t i = name.size() - kTempRandomChars; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

namespace {

// Calls visit(dirFd, name, st) for each entry other than a folder of the folder (and of its
// subfolders when recursive), never following a symbolic link; the sum of what visit returns.
template <typename Visit>
int VisitFiles(const std::string& folder, bool recursive, const Visit& visit) {
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return 0;
  // From here dir owns dirFd, and closedir closes both; visitors must not close it.
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 0;
  }
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry that vanished since it was listed is skipped.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recursive) count += VisitFiles(folder + "/" + name, true, visit);
      continue;
    }
    count += visit(dirFd, name, st);
  }
  ::closedir(dir);
  return count;
}

}  // namespace

int SweepStaleTempFiles(const std::string& folder, bool recursive) {
  const time_t now = ::time(nullptr);
  return VisitFiles(
      folder, recursive, [now](int dirFd, const std::string& name, const struct stat& st) {
        // The age covers the moment between a writer's creating the file and locking it: at time
        // 100, a file changed at 99 is left alone and one changed at 98 is tried.
        if (!S_ISREG(st.st_mode) || !IsTempFileName(name) || now - st.st_mtime < kStaleTempSeconds)
          return 0;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return 0;
        // A live writer holds its lock until the rename; a killed one's lock went with it.
        const bool removed =
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, name.c_str(), 0) == 0;
        ::close(fd);
        return removed ? 1 : 0;
      });
}

int RemoveFilesIn(const std::string& folder, bool recursive,
                  const std::function<bool(const std::string& name)>& which) {
  return VisitFiles(folder, recursive,
                    [&which](int dirFd, const std::string& name, const struct stat& st) {
                      // A symbolic link is itself removed; its target stays.
                      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return 0;
                      return which(name) && ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 1 : 0;
                    });
}

// The bytes go out in one write under O_APPEND, so appends from several processes do not overwrite
// each other. A short write returns false, yet the part written stays in the file.
bool AppendToFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  Fd f(fd);
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}

// Missing parents are made first: for "/a/b/c" with only "/a" present, the inner call makes
// "/a/b". An existing path succeeds only if it is a folder.
bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = DirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (!MakeDirectories(parent, mode)) return false;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  // EEXIST may mean that another process made the folder first or that a file has the name, so the
  // kind is checked again.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
