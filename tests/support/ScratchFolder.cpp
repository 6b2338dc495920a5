/*
 * Gives tests a temporary folder and environment changes that are undone by destructors, plus
 * whole-file reading and writing.
 */
#include "ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text.h"

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the X characters in place, so it needs this writable string, which then holds
  // the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qelat-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload reports failures without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::wstring ScratchFolder::wpath() const { return text::FromUtf8(path_); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // had_ tells a variable that was unset from one that was empty, so each is restored as it was.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
