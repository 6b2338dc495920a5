#include "app/TextFileSave.h"

#include "app/ResultFiles.h"
#include "common/Log.h"
#include "platform/newfile.h"

bool SaveTextToFile(const std::wstring& path, const std::wstring& text) {
  const int err = newfile::SaveFileWhole(path, ResultTextBytes(text), true);
  if (err != 0) WriteLog(L"SaveTextToFile fail,err=%d", err);
  return err == 0;
}

bool ContainsAsciiLetter(const std::wstring& text) {
  for (wchar_t c : text)
    if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) return true;
  return false;
}
