/*
 * Replaces a file by writing a temporary one and renaming it over the target. The steps run in a
 * fixed order: write, permissions, flush, close, rename. The first failure decides the result, and
 * of the later steps only the close still runs before the temporary file is removed.
 */
#include "common/WholeFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/random.h"
#include "platform/text.h"

namespace {

std::string RandomSuffix() {
  unsigned char bytes[6] = {};
  static std::atomic<unsigned> counter{0};
  // Without random bytes the counter alters the first byte, so that a retry gets another name.
  if (!FillRandomBytes(bytes, sizeof bytes)) bytes[0] = static_cast<unsigned char>(++counter);
  char out[13];
  for (int i = 0; i < 6; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  return out;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& bytes, int& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal stopped the call before it wrote anything, so the same bytes are tried again.
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates a new temporary file beside the target; the name is unused so nothing is replaced.
int CreateTemporary(const std::string& target, mode_t mode, std::string& tempPath, int& error) {
  // The target's own folder is used because rename cannot cross file systems.
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + "/.~" + std::to_string(::getpid()) + "." + RandomSuffix() + ".tmp";
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    // O_EXCL reports a taken name as EEXIST, the one error that a new name can cure.
    if (errno != EEXIST) break;
  }
  error = errno;
  return -1;
}

}  // namespace

int WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const std::string target = text::ToUtf8(path);
  if (target.empty()) return ENOENT;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return EISDIR;

  int error = 0;
  std::string temp;
  int fd = CreateTemporary(target, 0644, temp, error);
  if (fd < 0) return error;
  bool ok = WriteAll(fd, bytes, error);
  // Set explicitly, since the umask cuts the mode given to open, and before the rename, so the
  // target does not appear with other bits.
  if (ok && exists && ::fchmod(fd, existing.st_mode & 07777) != 0) ok = false, error = errno;
  // Flushing before the rename keeps a crash from leaving the target's name on unwritten data.
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  // Closes even after a failure to release the descriptor, but keeps the earlier error.
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false, error = errno;
  if (!ok) ::unlink(temp.c_str());
  return ok ? 0 : error;
}
