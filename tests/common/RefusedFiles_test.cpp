#include "common/RefusedFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/Log.h"
#include "platform/filelock.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A file refused for its size is named in the log once a run, however often it is refused
// again; a refusal before the log has a file is not counted as told. The settings readers'
// refusals come here once asked. A log emptied by the day's first start names them again.
TEST(RefusedFiles, EachIsNamedInTheLogOnceARun) {
  ScratchFolder dir;
  const std::wstring savedLog = GetLogFilePath();
  const std::wstring first = text::FromUtf8(dir.file("first.dat"));
  SetLogFilePath(L"");
  LogRefusedFile(first, 5, 4);
  SetLogFilePath(text::FromUtf8(dir.file("conver.log")));
  LogRefusedFile(first, 5, 4);
  LogRefusedFile(first, 6, 4);
  LogRefusedFile(text::FromUtf8(dir.file("second.dat")), 7, 4);

  LogRefusedSettingsFiles();
  const std::string ini = dir.file("config.ini");
  WriteFileBytes(ini, "[S]\nk=v\n" + std::string(platform::kMaxSettingsFileBytes, ';'));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"d", text::FromUtf8(ini)), L"d");
  platform::SetOversizedSettingsFileReport(nullptr);

  const std::string log = ReadFileBytes(dir.file("conver.log"));
  EXPECT_EQ(Count(log, "\r\n"), 3u) << log;
  const std::string lines[] = {
      dir.file("first.dat") + " refused unread: 5 bytes",
      dir.file("second.dat") + " refused unread: 7 bytes",
      ini + " refused unread: " + std::to_string(platform::kMaxSettingsFileBytes + 8) + " bytes"};
  for (const std::string& line : lines) EXPECT_EQ(Count(log, line), 1u) << log;

  // The day's first start empties the log: it names them all again, once.
  std::remove(dir.file("conver.log").c_str());
  LogRefusedFilesAgain();
  LogRefusedFile(first, 5, 4);
  SetLogFilePath(savedLog);
  const std::string again = ReadFileBytes(dir.file("conver.log"));
  EXPECT_EQ(Count(again, "\r\n"), 3u) << again;
  for (const std::string& line : lines) EXPECT_EQ(Count(again, line), 1u) << again;
}

}  // namespace
