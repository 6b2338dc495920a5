/*
 * Encodes a text and replaces the target file with it in one step. SaveTextToFile passes the
 * encoded bytes to WriteFileWhole, which fills a temporary file beside the target and renames it
 * into place. Errors travel as errno values and become a bool in SaveTextToFile.
 */
#include "app/TextFileSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/ResultFiles.h"
#include "common/Log.h"
#include "platform/random.h"
#include "platform/text.h"

namespace {

// A free name beside the target: ".name.XXXXXXXXXXXXXXXX.tmp" (hidden, random).
std::string TemporaryNameBeside(const std::string& target) {
  // The name stays in the target's folder because rename cannot cross file systems.
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  unsigned char random[8] = {};
  FillRandomBytes(random, sizeof random);
  std::string tag;
  for (unsigned char b : random) {
    static const char kHex[] = "0123456789abcdef";
    tag += kHex[b >> 4];
    tag += kHex[b & 15];
  }
  // Keep the temporary name within the file system's usual 255-byte limit.
  return folder + "." + name.substr(0, 200) + "." + tag + ".tmp";
}

// write may take only part of the bytes, so the loop resumes at done; empty input succeeds without
// a write.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes taken is no progress; going on could loop forever.
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}

}  // namespace

int WriteFileWhole(const std::wstring& path, const std::string& bytes) {
  std::string target = text::ToPathBytes(path);
  if (target.empty() || target.back() == '/') return EISDIR;
  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  struct stat link {};
  // lstat sees the link itself. A link to a missing file makes realpath fail, and nothing is
  // written.
  if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return errno;
    target = real;
    ::free(real);
  }
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return EISDIR;

  std::string temp;
  int fd = -1;
  // O_EXCL refuses a name already in use, and only that EEXIST earns another of the 16 tries.
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temp = TemporaryNameBeside(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  // The first error sticks and skips every later step but close. Mode and data are settled before
  // the rename gives the file its final name.
  int err = WriteAll(fd, bytes);
  if (err == 0 && exists && ::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

bool SaveTextToFile(const std::wstring& path, const std::wstring& text) {
  const int err = WriteFileWhole(path, ResultTextBytes(text));
  if (err != 0) WriteLog(L"SaveTextToFile fail,err=%d", err);
  return err == 0;
}

// Accented letters do not count, and an empty text gives false.
bool ContainsAsciiLetter(const std::wstring& text) {
  for (wchar_t c : text)
    if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) return true;
  return false;
}
