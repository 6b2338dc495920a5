#include "common/Version.h"

#include <algorithm>
#include <string>

#ifndef APP_VERSION_MAJOR
#error "APP_VERSION_MAJOR, APP_VERSION_MINOR and APP_VERSION_BUILD come from the project version"
#endif

std::wstring FormatAppVersion(int major, int minor, int build, bool keepDot) {
  std::wstring text = std::to_wstring(major) + L"." + std::to_wstring(minor) + std::to_wstring(build);
  if (!keepDot) text.erase(std::remove(text.begin(), text.end(), L'.'), text.end());
  return text;
}

std::wstring GetAppVersion() {
  return FormatAppVersion(APP_VERSION_MAJOR, APP_VERSION_MINOR, APP_VERSION_BUILD, false);
}

std::wstring GetAppVersion2() {
  return FormatAppVersion(APP_VERSION_MAJOR, APP_VERSION_MINOR, APP_VERSION_BUILD, true);
}
