/*
 * Path helpers on wide text: names are split as plain text, and a path becomes bytes when the file
 * system is asked. Folder cleanup and the unique-name search treat a symbolic link as an entry of
 * its own, whereas the size and type checks follow it. File errors come back as false, 0 or empty
 * text, which is why the std::filesystem calls take an error_code.
 */
#include "common/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/LangData.h"
#include "platform/format.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const std::wstring& path) { return fs::path(text::ToPathBytes(path)); }

// A path ending in "/" gives an empty name.
std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Compares character by character; for letters beyond ASCII the result depends on the C locale in
// force.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// A link whose target is gone still counts, since its name is taken.
bool NameExists(const std::wstring& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(ToPath(path), ec));
}

}  // namespace

// Looks at the file name alone, so a dot in a folder name doesn't count: "x.d/file" gives "".
// "a.tar.gz" gives ".gz", and ".txt" is its own extension here.
std::wstring GetFileExtension(const std::wstring& path) {
  const std::wstring name = FileNamePart(path);
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

// False reports that the folder could not be opened for listing; files that could not be deleted
// don't change the result.
bool DeleteFolderFiles(const std::wstring& folder, const std::wstring& filter, bool removeFolders) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::directory_iterator it(ToPath(folder), ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::wstring name = text::FromPathBytes(it->path().filename().native());
    const std::wstring child = folder + L"/" + name;
    std::error_code typeEc;
    // symlink_status: a link is handled as the link itself, never as what it points to.
    if (it->symlink_status(typeEc).type() == fs::file_type::directory) {
      DeleteFolderFiles(child, filter, false);
      if (removeFolders) fs::remove(it->path(), typeEc);
    } else if (filter.empty() || EqualsNoCase(GetFileExtension(name), filter)) {
      fs::remove(it->path(), typeEc);
    }
  }
  // fs::remove takes a directory only when it is empty, so a folder still holding files the filter
  // spared stays, and the result is true all the same.
  if (removeFolders) fs::remove(ToPath(folder), ec);
  return true;
}

std::wstring GetFileTitleNoExt(const std::wstring& path, bool keepFolder) {
  std::wstring title = keepFolder ? path : FileNamePart(path);
  size_t dot = title.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) title.erase(dot);
  return title;
}

// A result of 0 can mean empty, missing, unreadable or not a regular file.
uint64_t GetFileSizeBytes(const std::wstring& path) {
  // Non-blocking, so a named pipe or a device given as a media file can't hang the caller;
  // only a regular file that can be opened for reading has a size.
  const int fd = ::open(text::ToPathBytes(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  // Asks the open descriptor, not the path, so type and size belong to the file that was opened.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular ? static_cast<uint64_t>(st.st_size) : 0;
}

// stat doesn't open the file, so a pipe can't block here, but true doesn't promise that the file
// can be read.
bool IsRegularFile(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && ::stat(text::ToPathBytes(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring FormatSizeText(uint64_t size, const std::wstring& bytesFormat) {
  if (size == 0) return {};
  if (size < 1024) return FormatLangW(bytesFormat, static_cast<int>(size));
  const float kib = static_cast<float>(size) / 1024.0f;
  if (kib < 1024.0f) return FormatW(L"%.2f K", kib);
  return FormatW(L"%.2f M", kib / 1024.0f);
}

std::wstring FormatFileSize(const std::wstring& path) {
  const uint64_t size = GetFileSizeBytes(path);
  return size == 0 ? std::wstring()
                   : FormatSizeText(size, size < 1024 ? GetLangText(L"SizeBytes") : L"");
}

// Tests names without creating the file. With "a.txt" and "a(1).txt" present, "a.txt" gives
// "a(2).txt". A given ext is appended as it is, so it must bring its own dot.
std::wstring MakeUniqueFileName(const std::wstring& folder, const std::wstring& name,
                                const wchar_t* ext) {
  const std::wstring stem = GetFileTitleNoExt(name, true);
  std::wstring extension;
  if (ext) {
    extension = ext;
  } else if (stem.size() < name.size()) {
    extension = name.substr(stem.size());
  }
  std::wstring candidate = folder + L"/" + stem + extension;
  for (unsigned n = 1; NameExists(candidate); ++n)
    candidate = folder + L"/" + stem + L"(" + std::to_wstring(n) + L")" + extension;
  return candidate;
}
