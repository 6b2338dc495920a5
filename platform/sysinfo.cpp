/*
 * Answers questions about the host system from files, environment variables and uname. Names are
 * tried from the most specific source to the most general, and the first usable answer wins. Text
 * read as UTF-8 bytes leaves as wide strings through the text conversions.
 */
#include "platform/sysinfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "platform/filelock.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

// The unquoted value of KEY= in an os-release file.
std::string OsReleaseValue(const std::string& bytes, const std::string& key) {
  // Only a match at the start of a line counts, so a search for NAME passes over PRETTY_NAME=. The
  // first match ends the search, and one pair of matching quotes is stripped.
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    // A last line without a newline still counts; pos then lands past the end and stops the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return std::string();
}

}  // namespace

bool GetOsVersionName(std::wstring& name) {
  std::string bytes;
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (platform::ReadWholeFile(file, bytes)) {
      std::string pretty = OsReleaseValue(bytes, "PRETTY_NAME");
      if (pretty.empty()) pretty = OsReleaseValue(bytes, "NAME");
      if (!pretty.empty()) {
        name = text::FromUtf8(pretty);
        return true;
      }
    }
  }
  // Reached when neither file gives a non-empty name.
  utsname u{};
  if (::uname(&u) != 0) return false;
  name = text::FromUtf8(std::string(u.sysname) + " " + u.release);
  return true;
}

bool GetOsVersionName(wchar_t* buffer, size_t capacity) {
  std::wstring name;
  if (!buffer || capacity == 0 || !GetOsVersionName(name)) return false;
  // One place is kept for the terminator: with capacity 4, "Debian" becomes "Deb" plus NUL. On
  // failure the buffer is left untouched.
  size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  name.copy(buffer, n);
  buffer[n] = L'\0';
  return true;
}

int GetOsBits() {
  utsname u{};
  // Without uname the process's own pointer size is the best answer left.
  if (::uname(&u) != 0) return sizeof(void*) * 8;
  std::string machine = u.machine;
  // Matches names such as x86_64 and aarch64; s390x is 64-bit but has no "64" in its name.
  return machine.find("64") != std::string::npos || machine == "s390x" ? 64 : 32;
}

bool IsWow64() { return GetOsBits() == 64; }

bool IsPreVista() { return false; }

bool GetDefaultBrowserName(std::wstring& name) {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  if (config.empty() && !home.empty()) config = home + "/.config";
  for (const std::string& file : {config + "/mimeapps.list", std::string("/etc/xdg/mimeapps.list"),
                                  std::string("/usr/share/applications/mimeapps.list")}) {
    // A relative XDG_CONFIG_HOME would make the lookup depend on the working directory.
    if (file.front() != '/') continue;
    std::wstring value;
    if (!GetPrivateProfileValueW(L"Default Applications", L"x-scheme-handler/http",
                                 text::FromUtf8(file), value))
      continue;
    // The entry may list several handlers in order of preference: "a.desktop;b.desktop;" is cut to
    // "a.desktop" here and becomes "a" below. Without a semicolon, find returns npos and the whole
    // value stays.
    value = value.substr(0, value.find(L';'));
    const std::wstring suffix = L".desktop";
    if (value.size() > suffix.size() &&
        value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0) {
      value.resize(value.size() - suffix.size());
    }
    if (value.empty()) continue;
    name = value;
    return true;
  }
  return false;
}

std::wstring GetErrorMessageText(int error) {
  char buf[256] = {};
  // GNU strerror_r returns the text (possibly not in buf).
  const char* msg = ::strerror_r(error, buf, sizeof buf);
  return text::FromUtf8(msg ? msg : "");
}
