/*
 * Names and writes the files of a finished conversion and plans how the window reacts to it.
 * Folders and text files get a free name in the same way: by trying to create it and moving to the
 * next number only on EEXIST. Looking first and creating afterwards would let another program take
 * the name in between.
 */
#include "app/ResultFiles.h"

#include <cerrno>
#include <climits>

#include "platform/format.h"
#include "platform/newfile.h"
#include "platform/text.h"
#include "platform/ui/Controls.h"

namespace {

// Far more than any folder holds; ends the search when every candidate fails the same way.
constexpr int kMaxNumber = 100000;

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

}  // namespace

std::wstring PathFileName(const std::wstring& path) {
  // A path without a slash is returned whole; one that ends in a slash gives an empty name.
  size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring CreateNumberedFolder(const std::wstring& parent, const std::wstring& name,
                                  int* error) {
  int err = parent.empty() || name.empty() ? ENOENT : newfile::CreateFolderTree(parent);
  for (int n = 0; err == 0 && n < kMaxNumber; ++n) {
    std::wstring candidate = JoinPath(parent, name);
    if (n > 0) candidate = FormatW(L"%s%d", candidate, n);
    err = newfile::CreateFolderExclusive(candidate);
    if (err == 0) {
      if (error) *error = 0;
      return candidate;
    }
    // A taken name is no failure, so the loop goes on. If every number is taken, err ends as 0 and
    // EEXIST is reported below.
    if (err == EEXIST) err = 0;
  }
  if (error) *error = err ? err : EEXIST;
  return L"";
}

std::string ResultTextBytes(const std::wstring& text) {
  return std::string("\xFF\xFE", 2) + text::ToUtf16LE(text);
}

std::wstring SaveTextInFolder(const std::wstring& folder, const std::wstring& mediaPath,
                              const std::wstring& text, int* error) {
  if (error) *error = 0;
  if (folder.empty() || text.empty() || !newfile::IsFolder(folder)) return L"";
  const std::wstring name = PathFileName(mediaPath);
  const std::string bytes = ResultTextBytes(text);
  // A media name near the file system's limit loses the end of its stem, not the text.
  const size_t limit = newfile::MaxFileNameBytes(folder);
  // Starts as EEXIST to enter the loop; any other error ends the search at once.
  int err = EEXIST;
  for (int n = 0; err == EEXIST && n < kMaxNumber; ++n) {
    const std::wstring suffix = n == 0 ? std::wstring(L".txt") : FormatW(L"(%d).txt", n);
    // "talk.mp3" gives "talk.mp3.txt", then "talk.mp3(1).txt". The suffix is passed separately so
    // that a cut falls on the media name and the number survives.
    const std::wstring candidate = JoinPath(folder, newfile::FitFileName(name, suffix, limit));
    err = newfile::CreateFileExclusive(candidate, bytes);
    if (err == 0) return candidate;
  }
  if (error) *error = err;
  return L"";
}

FileConvertedPlan PlanFileConverted(int fileCount, int index, int mode) {
  FileConvertedPlan plan;
  // index counts from 1. For three files in mode 1, index 2 gives Batch with no page; index 3 also
  // hides "AudioDuration", stops animation 10 and shows page 5.
  plan.last = index == fileCount;
  if (plan.last) {
    switch (mode) {
      case 1:
        plan.hideControl = L"AudioDuration";
        plan.animation = 10;
        break;
      case 2:
        plan.hideControl = L"VideoDuration";
        plan.animation = 11;
        break;
      case 3:
        plan.showControl = L"RecordTool";
        plan.animation = 13;
        break;
      default:
        break;
    }
  }
  if (fileCount != 1) {
    plan.kind = FileConvertedPlan::Kind::Batch;
    if (plan.last) plan.page = 5;
  } else if (mode == 1 || mode == 2) {
    plan.kind = FileConvertedPlan::Kind::Single;
    // A single file has its page chosen here; a recording keeps -1, and an unknown mode leaves the
    // kind None.
    plan.page = 4;
  } else if (mode == 3) {
    plan.kind = FileConvertedPlan::Kind::Recording;
  }
  return plan;
}

std::wstring JoinRichEditLines(const CRichEditUI& edit) {
  constexpr int kMaxLineChars = 81920;
  std::wstring joined;
  const int count = edit.GetLineCount();
  for (int i = 0; i < count; ++i) {
    // The break goes before each line but the first, so "a" and "b" give "a", CR LF, "b", and an
    // empty line in the middle is kept.
    if (i > 0) joined += L"\r\n";
    joined += edit.GetLine(i, kMaxLineChars);
  }
  return joined;
}

std::wstring ResultStatusImage(bool saved) {
  return saved ? L"../default/images/success.png" : L"../default/images/error.png";
}
