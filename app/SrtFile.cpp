/*
 * Builds the bytes of a subtitle file and chooses the name and folder offered for it. Entry
 * indexes and time texts are written as given, without renumbering or checking.
 */
#include "app/SrtFile.h"

#include "common/FileUtil.h"
#include "common/TextUtil.h"
#include "platform/newfile.h"
#include "platform/text.h"

namespace {
// Bytes a file name may take on the file systems we save to.
constexpr size_t kNameLimit = 255;
}  // namespace

std::string SrtFileBytes(const std::vector<SrtEntry>& entries) {
  std::string out;
  for (const SrtEntry& e : entries) {
    out += std::to_string(e.index);
    out += '\n';
    out += WideToUtf8String(e.startText) + " --> " + WideToUtf8String(e.endText);
    out += '\n';
    out += WideToUtf8String(e.text);
    out += "\n\n";
  }
  return out;
}

std::wstring SuggestedSrtName(const std::wstring& mediaPath) {
  std::wstring title = GetFileTitleNoExt(mediaPath, false);
  // The limit counts UTF-8 bytes including the extension: a title of 100 three-byte characters
  // takes 304 bytes and is cut to 83 characters, 253 bytes.
  const std::wstring ext = L".srt";
  while (!title.empty() && text::ToUtf8(title + ext).size() > kNameLimit) title.pop_back();
  return title + ext;
}

std::wstring SrtSaveFolder(const std::wstring& mediaPath, const std::wstring& dataFolder,
                           const std::wstring& outputFolder) {
  const size_t slash = mediaPath.rfind(L'/');
  // A slash at 0 means the file lies in the root, where the substring would be empty. With no
  // slash the substring is the whole path, which the next test rejects.
  const std::wstring folder = slash == 0 ? L"/" : mediaPath.substr(0, slash);
  if (slash == std::wstring::npos || folder == dataFolder || !newfile::IsFolder(folder))
    return outputFolder;
  return folder;
}

int WriteSrtEntries(const std::wstring& path, const std::vector<SrtEntry>& entries) {
  return newfile::SaveFileWhole(path, SrtFileBytes(entries), true);
}
