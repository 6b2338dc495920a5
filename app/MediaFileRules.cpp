/*
 * Filters paths down to the audio or video files a page accepts, from a list of chosen paths or
 * from a folder's listing. Both routes test the extension first and then ask IsRegularFile, so a
 * refusal is reported only for names of the right kind.
 */
#include "app/MediaFileRules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/FileUtil.h"
#include "platform/text.h"

namespace {

bool HasExtension(const std::wstring& path, std::initializer_list<const wchar_t*> extensions) {
  std::wstring ext = GetFileExtension(path);
  for (wchar_t& c : ext) {
    // Only A to Z are folded, so the candidates must be written in lower case.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  for (const wchar_t* candidate : extensions) {
    if (ext == candidate) return true;
  }
  return false;
}

}  // namespace

bool IsAudioFileName(const std::wstring& path) {
  return HasExtension(path, {L".wav", L".pcm", L".mp3", L".m4a", L".amr"});
}

bool IsVideoFileName(const std::wstring& path) {
  return HasExtension(path, {L".mp4", L".mkv", L".avi", L".wmv", L".mov"});
}

bool IsMediaFileForPage(const std::wstring& path, int page) {
  if (page == 1) return IsAudioFileName(path);
  if (page == 2) return IsVideoFileName(path);
  return false;
}

bool IsFolderPath(const std::wstring& path) {
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as no folder instead of
  // throwing.
  return std::filesystem::is_directory(text::ToPathBytes(path), ec);
}

ChosenFiles TakeChosenAudioFiles(const std::vector<std::wstring>& paths) {
  ChosenFiles chosen;
  // Counts every path, even folders: four audio files and two folders set overLimit, yet all four
  // files can be taken.
  chosen.overLimit = paths.size() > kMaxFilesPerChoice;
  for (const std::wstring& path : paths) {
    // Skipped paths use up no place, so the limit is tested against the accepted files.
    if (chosen.files.size() >= kMaxFilesPerChoice) break;
    if (IsFolderPath(path) || !IsAudioFileName(path)) continue;
    if (!IsRegularFile(path)) {
      chosen.refused = true;
      continue;
    }
    chosen.files.push_back(path);
  }
  return chosen;
}

ChosenFiles TakeChosenVideoFiles(const std::vector<std::wstring>& paths) {
  ChosenFiles chosen;
  chosen.overLimit = paths.size() > kMaxFilesPerChoice;
  if (chosen.overLimit) return chosen;
  for (const std::wstring& path : paths) {
    if (IsFolderPath(path) || !IsVideoFileName(path)) continue;
    if (!IsRegularFile(path)) {
      chosen.refused = true;
      continue;
    }
    chosen.files.push_back(path);
  }
  return chosen;
}

bool AppendFolderMedia(const std::wstring& folder, int page, std::vector<std::wstring>& files,
                       bool* refused) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(text::ToPathBytes(folder), ec);
  if (ec) return false;
  std::vector<std::wstring> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that breaks off keeps the names read so far.
    if (ec) break;
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(text::FromPathBytes(it->path().filename().native()));
  }
  // Directory order is unspecified. Sorting goes by character code, so "10.mp3" comes before
  // "2.mp3".
  std::sort(names.begin(), names.end());
  // "/music//" becomes "/music", while "/" stays and is joined without a second slash.
  std::wstring base = folder;
  while (base.size() > 1 && base.back() == L'/') base.pop_back();
  for (const std::wstring& name : names) {
    const std::wstring path = base == L"/" ? base + name : base + L"/" + name;
    if (!IsMediaFileForPage(path, page)) continue;
    if (IsRegularFile(path))
      files.push_back(path);
    else if (refused)
      *refused = true;
  }
  return true;
}
