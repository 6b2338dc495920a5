/*
 * Creates folders and saves files on Linux so that a name is either taken completely or left as it
 * was, with results given as errno values rather than exceptions. SaveFileWhole is the centre: it
 * writes and flushes the bytes to a file that does not yet have the final name, then gives it that
 * name by linkat or by Publish. It falls back to SaveThroughNamedTemp where unnamed files or /proc
 * cannot be used. The remaining functions answer questions about names and folders, and nothing is
 * kept between calls.
 */
#include "platform/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/filelock.h"
#include "platform/text.h"

namespace newfile {

int CreateFolderExclusive(const std::wstring& path) {
  if (path.empty()) return ENOENT;
  return ::mkdir(text::ToPathBytes(path).c_str(), 0777) == 0 ? 0 : errno;
}

int CreateFolderTree(const std::wstring& path) {
  if (path.empty()) return ENOENT;
  std::string p = text::ToPathBytes(path);
  // Starting at 1 skips the leading slash of an absolute path: "/a/b" makes "/a" at position 2 and
  // "/a/b" at the end, where pos equals the size.
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos != p.size() && p[pos] != '/') continue;
    std::string part = p.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return errno;
  }
  // EEXIST above is also what mkdir reports for a plain file of that name, so the last part has to
  // be checked for being a folder.
  return IsFolder(path) ? 0 : ENOTDIR;
}

namespace {

int WriteAllFd(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked, so the next round continues from what has been
    // accepted.
    done += size_t(n);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// 0644 under the process's umask (read without changing it, which threads could race).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  // With a umask of 027 this gives 0640. The mask is applied by hand because fchmod, unlike open,
  // ignores it; 022 stands in when /proc cannot be read.
  return 0644 & ~mask;
}

// "/x/a.txt" gives "/x", "/a.txt" gives "/" and a bare "a.txt" gives ".", so the result can always
// be opened as a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the written temporary file its final name: in one step over an old file (replace), or
// only when the name is free.
int Publish(const std::string& temp, const std::string& path, bool replace) {
  if (replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean the flag or the call is not supported; other errors, EEXIST among them, are
  // final answers.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exclusive rename on this file system: a hard link is taken only when the name is free.
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

// The bytes through a named temporary file beside the target.
int SaveThroughNamedTemp(const std::string& path, const std::string& bytes, bool replace,
                         mode_t mode) {
  std::string temp;
  int fd = platform::CreateTempBeside(path, temp);
  if (fd < 0) return errno;
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = WriteAllFd(fd, bytes);
  if (error == 0) error = Publish(temp, path, replace);
  // After a successful Publish the temporary name is already gone, so only a failure has one to
  // remove.
  if (error != 0) ::unlink(temp.c_str());
  ::close(fd);
  return error;
}

}  // namespace

int SaveFileWhole(const std::wstring& path, const std::string& bytes, bool replace) {
  if (path.empty()) return ENOENT;
  const std::string p = text::ToPathBytes(path);
  // Only an early exit that spares the writing. A name that appears after this check is still
  // caught by the linkat or Publish below.
  if (!replace && ::access(p.c_str(), F_OK) == 0) return EEXIST;  // taken: write nothing
  struct stat old {};
  const bool keepMode = replace && ::stat(p.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  // The temporary file must be in the target's own folder, since neither a hard link nor a rename
  // can cross file systems.
  int fd = ::open(FolderOf(p).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    // The ways a file system or kernel without O_TMPFILE refuses it; errors such as a missing
    // folder or no permission would hit the named file too.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return SaveThroughNamedTemp(p, bytes, replace,
                                  keepMode ? old.st_mode & 07777 : NewFileMode());
    return errno;
  }
  // An unnamed file: a kill before it is linked leaves nothing behind.
  int error = keepMode && ::fchmod(fd, old.st_mode & 07777) != 0 ? errno : 0;
  // The flush comes before any naming, so the final name never points to bytes that are not yet on
  // disk.
  if (error == 0) error = WriteAllFd(fd, bytes);
  if (error == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!replace) {
      // An unnamed file is linked through its /proc entry, which AT_SYMLINK_FOLLOW resolves to the
      // file itself. linkat fails with EEXIST on a taken name.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW) != 0)
        error = errno;
    } else {
      // linkat cannot replace a file, so the data first gets a hidden name and is then renamed
      // over the old one.
      std::string temp;
      const int holder = platform::CreateTempBeside(p, temp);  // a free hidden name, locked
      if (holder < 0) {
        error = errno;
      } else {
        ::unlink(temp.c_str());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
          error = errno;
        } else {
          error = Publish(temp, p, true);
          if (error != 0) ::unlink(temp.c_str());
        }
        ::close(holder);
      }
    }
    // Without /proc the link source does not exist. The bytes are then written again by the way
    // that needs no /proc.
    if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
      ::close(fd);
      return SaveThroughNamedTemp(p, bytes, replace,
                                  keepMode ? old.st_mode & 07777 : NewFileMode());
    }
  }
  ::close(fd);
  return error;
}

int CreateFileExclusive(const std::wstring& path, const std::string& bytes) {
  return SaveFileWhole(path, bytes, false);
}

std::wstring FitFileName(const std::wstring& stem, const std::wstring& suffix, size_t maxBytes) {
  const size_t suffixBytes = text::ToPathBytes(suffix).size();
  // No room for even one byte of the stem; returning early also keeps the subtraction below from
  // wrapping.
  if (suffixBytes >= maxBytes) return stem + suffix;
  const size_t room = maxBytes - suffixBytes;
  size_t used = 0;
  size_t keep = 0;
  for (; keep < stem.size(); ++keep) {
    // Measured in path bytes, not characters: with ".txt" and a limit of 255, 251 bytes are left
    // for the stem, which holds fewer characters when some take several bytes.
    const size_t width = text::ToPathBytes(std::wstring(1, stem[keep])).size();
    if (used + width > room) break;
    used += width;
  }
  return stem.substr(0, keep) + suffix;
}

size_t MaxFileNameBytes(const std::wstring& folder) {
  const long limit = ::pathconf(text::ToPathBytes(folder).c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for an error and for no fixed limit.
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && ::stat(text::ToPathBytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::wstring FirstFileIn(const std::wstring& folder) {
  std::string f = text::ToPathBytes(folder);
  DIR* dir = ::opendir(f.c_str());
  if (!dir) return L"";
  std::wstring found;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts. Entries come in the
    // folder's own order, not sorted.
    if (::stat((f + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = text::FromPathBytes(entry->d_name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace newfile
