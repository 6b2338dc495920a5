#include "platform/ui/FileChooserAnswer.h"

#include <sys/stat.h>

#include "platform/text.h"

namespace {

enum class Named { Nothing, File, Folder, Other };

Named WhatIsNamed(const std::wstring& path) {
  struct stat st {};
  if (path.empty() || ::stat(text::ToPathBytes(path).c_str(), &st) != 0) return Named::Nothing;
  if (S_ISREG(st.st_mode)) return Named::File;
  if (S_ISDIR(st.st_mode)) return Named::Folder;
  return Named::Other;  // a pipe, a device, a socket
}

// The folder the path points into: what comes before its last slash ("/" for "/name").
std::wstring FolderPart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos) return {};
  return slash == 0 ? L"/" : path.substr(0, slash);
}

}  // namespace

FileChooserAnswer JudgeFileChooserAnswer(const std::vector<std::wstring>& paths,
                                         bool foldersAllowed) {
  using Kind = FileChooserAnswer::Kind;
  bool all = !paths.empty();
  for (const std::wstring& path : paths) {
    const Named named = WhatIsNamed(path);
    all = all && (named == Named::File || (foldersAllowed && named == Named::Folder));
  }
  if (all) return {Kind::Take, {}};
  if (paths.size() == 1) {
    if (WhatIsNamed(paths[0]) == Named::Folder) return {Kind::EnterFolder, paths[0]};
    // A name typed into a folder that is there: that folder, to choose from what it holds.
    if (WhatIsNamed(paths[0]) == Named::Nothing) {
      const std::wstring folder = FolderPart(paths[0]);
      if (WhatIsNamed(folder) == Named::Folder) return {Kind::EnterFolder, folder};
    }
  }
  return {Kind::KeepOpen, {}};
}
