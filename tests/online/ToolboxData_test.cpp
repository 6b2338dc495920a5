// The toolbox's screen-free rules: item data, the checks of the downloaded list's values, the
// button caption and the pop-up's place in the work area.
#include "online/ToolboxData.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/AppEnv.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"

namespace {

TEST(ToolboxDataTest, KeyValuesMatchKeysWithoutCaseAndSkipEmptyParts) {
  const struct {
    const wchar_t* data;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"url=https://a.example/x;exe=a", L"url", L"https://a.example/x"},
      {L"URL=https://a.example/x", L"url", L"https://a.example/x"},
      {L";;exe=tool;;", L"exe", L"tool"},
      {L"exe=first;exe=second", L"exe", L"first"},
      {L"url=https://a.example/?q=1&b=2", L"url", L"https://a.example/?q=1&b=2"},
      {L"urlx=1;url=2", L"url", L"2"},  // the key must be followed by "="
      {L"installer=", L"installer", L""},
      {L"exe", L"exe", L""},
      {L"", L"exe", L""},
      {L"a=1;b=2", L"c", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetKeyValue(c.data, c.key), c.value) << text::ToUtf8(c.data);
}

TEST(ToolboxDataTest, ValuesFromTheListAreRefusedWhenTheyCouldChangeWhatRuns) {
  for (const wchar_t* url :
       {L"javascript:alert(1)", L"file:///etc/passwd", L"ftp://a.example/", L"http://",
        L"https://a.example/\n--new-window", L"https://a.example/a b", L" https://a.example/"})
    EXPECT_FALSE(IsToolLinkUrl(url)) << text::ToUtf8(url);
  EXPECT_TRUE(IsToolLinkUrl(L"HTTPS://a.example/page?x=1"));

  for (const wchar_t* name : {L"", L"..", L".", L"../bin/sh", L"/usr/bin/id", L"a\\b", L"-rf",
                              L".bashrc", L"a\tb", L"tool\n"})
    EXPECT_FALSE(IsPlainFileName(name)) << text::ToUtf8(name);
  EXPECT_TRUE(IsPlainFileName(L"Tool Setup 2.0.sh"));

  for (const wchar_t* key : {L"", L"..", L"Vendor\\Tool", L"Vendor/Tool", L"../../etc", L".hidden"})
    EXPECT_FALSE(IsPlainKeyName(key)) << text::ToUtf8(key);
  EXPECT_TRUE(IsPlainKeyName(L"QelATRecorder"));

  // An installer name with a path in it gives no address; other names are escaped whole.
  EXPECT_EQ(ToolboxInstallerUrl(L"../secret"), L"");
  EXPECT_EQ(ToolboxInstallerUrl(L"a/b.sh"), L"");
  const std::wstring escaped = ToolboxInstallerUrl(L"Tool Setup?x=1#y.sh");
  EXPECT_NE(escaped.find(L"/download/Tool%20Setup%3Fx%3D1%23y.sh"), std::wstring::npos);
}

TEST(ToolboxDataTest, SetupParametersBecomeLiteralArgumentsOrAreRefused) {
  const struct {
    const wchar_t* text;
    bool accepted;
    std::vector<std::string> arguments;
  } cases[] = {
      {L"", true, {}},
      {L"/S  /D=x", true, {"/S", "/D=x"}},
      {L"--dir \"a b\" \"\"", true, {"--dir", "a b", ""}},
      {L"; rm -rf ~ && $(id) `id` | tee",
       true,
       {";", "rm", "-rf", "~", "&&", "$(id)", "`id`", "|", "tee"}},
      {L"\"unbalanced", false, {}},
      {L"a\nb", false, {}},
      {L"a\x1b[31m", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"left over"};
    EXPECT_EQ(SplitSetupArguments(c.text, arguments), c.accepted) << text::ToUtf8(c.text);
    EXPECT_EQ(arguments, c.arguments) << text::ToUtf8(c.text);
  }
}

TEST(ToolboxDataTest, ButtonCaptionFollowsLinkInstallFolderAndRunningInstall) {
  ScratchFolder machine, installed;
  ScopedEnv machineEnv("QELAT_REGISTRY_MACHINE", machine.path());
  ASSERT_TRUE(
      RegSetString(RegRoot::LocalMachine, L"Software\\Present", L"Path", installed.wpath()));
  ASSERT_TRUE(RegSetString(RegRoot::LocalMachine, L"Software\\Gone", L"Path",
                           installed.wpath() + L"/missing"));
  const struct {
    const wchar_t* data;
    bool running;
    ItemCaption caption;
  } cases[] = {
      {L"url=https://a.example/;regedit=Present", false, ItemCaption::Learn},
      {L"regedit=Present;installer=a.sh", true, ItemCaption::Open},
      {L"regedit=Gone;installer=a.sh", false, ItemCaption::Get},
      {L"regedit=Gone;installer=a.sh", true, ItemCaption::Keep},
      {L"regedit=Unknown", false, ItemCaption::Get},
      {L"regedit=..\\..\\Present", false, ItemCaption::Get},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseItemCaption(c.data, c.running), c.caption)
        << text::ToUtf8(c.data) << " running " << c.running;
  EXPECT_EQ(GetToolInstallPath(L"REGEDIT=Present"), installed.wpath());
}

TEST(ToolboxDataTest, PopupStaysInsideTheWorkArea) {
  const RECT work{100, 50, 1380, 850};  // a second monitor's work area
  const struct {
    POINT requested;
    SIZE size;
    POINT expected;
  } cases[] = {
      {{400, 300}, {320, 264}, {400, 300}},    // fits
      {{400, 700}, {320, 264}, {400, 586}},    // passes the bottom: moved up
      {{1200, 300}, {320, 264}, {1060, 300}},  // passes the right edge: moved left
      {{1200, 700}, {320, 264}, {1060, 586}},  // both
      {{400, 700}, {320, 900}, {400, 50}},     // taller than the area: its top
      {{1200, 300}, {1400, 264}, {100, 300}},  // wider than the area: its left
      {{400, 586}, {320, 264}, {400, 586}},    // touching the bottom is inside
  };
  for (const auto& c : cases) {
    const POINT at = FitPopupPosition(c.requested, c.size, work);
    EXPECT_EQ(at.x, c.expected.x) << c.requested.x << "," << c.requested.y;
    EXPECT_EQ(at.y, c.expected.y) << c.requested.x << "," << c.requested.y;
  }
}

TEST(ToolboxDataTest, ProgressIsTruncatedAndSafeWithoutALength) {
  EXPECT_EQ(ItemProgressPercent(0, 0), 0);
  EXPECT_EQ(ItemProgressPercent(999, 1000), 99);
  EXPECT_EQ(ItemProgressPercent(1000, 1000), 100);
  EXPECT_EQ(ItemProgressPercent(5ull << 32, 10ull << 32), 50);
}

// A toolbox list larger than any real one counts as missing (so a refresh replaces it) and is
// never read; one at the limit is there and read whole.
TEST(ToolboxDataTest, AListPastItsLimitIsMissingAndNeverRead) {
  testsupport::SavedAppFolders saved;
  ScratchFolder data;
  g_appDataFolder = data.wpath();
  const std::string list = data.file("toolbox.dat");
  std::string bytes;
  EXPECT_FALSE(ToolboxDataExists());
  EXPECT_FALSE(ReadToolboxList(text::FromUtf8(list), bytes));
  for (const uint64_t size : {uint64_t{10}, kMaxToolboxListBytes}) {
    WriteFileBytes(list, "PK");
    std::filesystem::resize_file(list, size);
    EXPECT_TRUE(ToolboxDataExists()) << size;
    EXPECT_TRUE(ReadToolboxList(text::FromUtf8(list), bytes)) << size;
    EXPECT_EQ(bytes.size(), size);
  }
  // Past the limit (sparse: nothing of it need be on disk).
  std::filesystem::resize_file(list, kMaxToolboxListBytes + 1);
  EXPECT_FALSE(ToolboxDataExists());
  bytes = "before";
  EXPECT_FALSE(ReadToolboxList(text::FromUtf8(list), bytes));
  EXPECT_EQ(bytes, "");
  std::filesystem::resize_file(list, uint64_t{100} << 20);
  EXPECT_FALSE(ToolboxDataExists());
}

}  // namespace
