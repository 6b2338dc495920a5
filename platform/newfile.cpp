#include "platform/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace newfile {

int CreateFolderExclusive(const std::wstring& path) {
  if (path.empty()) return ENOENT;
  return ::mkdir(text::ToPathBytes(path).c_str(), 0777) == 0 ? 0 : errno;
}

int CreateFolderTree(const std::wstring& path) {
  if (path.empty()) return ENOENT;
  std::string p = text::ToPathBytes(path);
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos != p.size() && p[pos] != '/') continue;
    std::string part = p.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return errno;
  }
  return IsFolder(path) ? 0 : ENOTDIR;
}

int CreateFileExclusive(const std::wstring& path, const std::string& bytes) {
  if (path.empty()) return ENOENT;
  std::string p = text::ToPathBytes(path);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += size_t(n);
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) ::unlink(p.c_str());
  return error;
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
    if (::stat((f + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = text::FromPathBytes(entry->d_name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace newfile
