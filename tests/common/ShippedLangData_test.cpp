// The language data file the build ships: every key the program looks up is there, in the
// stream it is read from, and texts used as printf formats take the arguments their callers give.
#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <map>

#include "common/AppEnv.h"
#include "common/LangData.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

const std::string kShippedFile = std::string(TEST_BINARY_DIR) + "/app/language/cn.dat";

// The conversion letters of a printf format, "%%" skipped: "%d/%d %s" gives "dds".
std::string Conversions(const std::wstring& format) {
  // Only letters that consume an argument are collected, in their order in the text, so the result
  // can be compared with the order in which a caller passes its arguments.
  std::string letters;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    size_t j = i + 1;
    // A doubled percent prints one sign and takes no argument. Moving i to the second sign keeps
    // it from being read as the start of a conversion: "100%%" gives "".
    if (j < format.size() && format[j] == L'%') {
      i = j;
      continue;
    }
    while (j < format.size() && std::wcschr(L"-+ #0123456789.lhI", format[j])) ++j;
    // The loop above has passed flags, width, precision and size marks, so "%-5.2ld" gives "d" and
    // "%I64u" gives "u". A text that ends before a letter adds nothing.
    if (j < format.size()) letters += static_cast<char>(format[j]);
    i = j;
  }
  return letters;
}

// GetLangText and friends read the file beside the program: point them at the build's app folder.
class ScopedProgramFolder {
 public:
  // The initialiser list copies the old folder before the body overwrites the global; the
  // destructor needs that copy.
  explicit ScopedProgramFolder(const std::string& folder) : saved_(g_programFolder) {
    g_programFolder = text::FromUtf8(folder);
  }
  // Runs on early exits from a test too, so tests that follow see the folder they started with.
  ~ScopedProgramFolder() { g_programFolder = saved_; }

 private:
  std::wstring saved_;
};

// Reads the shipped file directly, without regard to g_programFolder. With the empty default, a
// missing key and an empty text look alike, and only found tells them apart.
std::wstring Lookup(const wchar_t* stream, const wchar_t* key, bool* found) {
  return LookupLangString(stream, key, L"", text::FromUtf8(kShippedFile), 260, found);
}

}  // namespace

TEST(ShippedLangData, HoldsEveryKeyWithMatchingFormats) {
  // Stops at once when the file is missing or empty; otherwise every key in the table would report
  // its own failure.
  ASSERT_FALSE(ReadFileBytes(kShippedFile).empty()) << kShippedFile;
  // The conversions field lists the letters the text must contain, in order; an empty string means
  // the text takes no arguments.
  struct Key {
    const wchar_t* stream;
    const wchar_t* key;
    const char* conversions;
  };
  // A key is identified together with its stream: MaxBatConv stands in both, taking a number under
  // Text and a string under Message. When a caller's arguments change, its row here has to change
  // with them.
  const Key keys[] = {
      {L"Text", L"ProductName", ""},
      {L"Text", L"UninstTextRun", "s"},
      {L"Text", L"SizeBytes", "d"},
      {L"Text", L"NetworkError", ""},
      {L"Text", L"UnknowErr", ""},
      {L"Text", L"ChangeCodecFail", ""},
      {L"Text", L"Feedback", ""},
      {L"Text", L"QQLogin", ""},
      {L"Text", L"WeChatLogin", ""},
      {L"Text", L"LogingRetry", ""},
      {L"Text", L"MaxBatConv", "d"},
      {L"Text", L"AddAudioText", "d"},
      {L"Text", L"AddVideoText", "d"},
      {L"Text", L"AudioSizeIsOverContent", "sd"},
      {L"Text", L"AudioConverting", "dds"},
      {L"Text", L"VideoConverting", "dds"},
      {L"Text", L"Copyed", ""},
      {L"Text", L"RecordNoText", ""},
      {L"Text", L"OutFolderName", ""},
      {L"Text", L"Stop", ""},
      {L"Text", L"Exit", ""},
      {L"Text", L"TBLoginError", ""},
      {L"Text", L"UserName", "s"},
      {L"Text", L"AudioDur", ""},
      {L"Text", L"AboutDur", ""},
      {L"Text", L"Hour", ""},
      {L"Text", L"Minute", ""},
      {L"Text", L"Second", ""},
      {L"Text", L"CpatchaValidTime", "d"},
      {L"Text", L"SendCpatchaAgain", ""},
      {L"Message", L"Title", ""},
      {L"Message", L"ConvertError", "s"},
      {L"Message", L"MaxBatConv", "s"},
      {L"Message", L"AudioSizeIsOver", "s"},
      {L"Message", L"GetDurationErr", ""},
      {L"Message", L"DurationMax", ""},
      {L"Message", L"IsConverting", ""},
      {L"Message", L"IsConverting2", ""},
      {L"Message", L"NotSupportXP", ""},
      {L"Message", L"Updating", ""},
      {L"Message", L"NotUpdate", ""},
      {L"Message", L"SRTSave", ""},
      {L"Message", L"StartRecordFail", ""},
      {L"Message", L"StopRecordFail", ""},
      {L"Message", L"RecordFileNotExist", ""},
      {L"Message", L"LoginSuccess", ""},
      {L"Message", L"ForceLogout", ""},
      {L"Message", L"CopyClipboard", ""},
      {L"Message", L"SavePathNotExist", ""},
      {L"Message", L"OutFolderFail", "s"},
      {L"Message", L"InitNodeDllFailed", ""},
      {L"Message", L"InvalidMobile", ""},
      {L"Message", L"VerifyCodeIsEmpty", ""},
      {L"Message", L"VerifyCodeIsError", ""},
      {L"Message", L"AuthorizationFailed", ""},
      {L"Message", L"DownloadFailure", ""},
      {L"Message", L"ErrNetworkLost", ""},
      {L"Message", L"SignErr", ""},
      {L"Message", L"UserNotExist", ""},
      {L"Message", L"InvalidCaptcha", ""},
      {L"Message", L"CaptchaError", ""},
      {L"Message", L"SMSSendFrequent30s", ""},
      {L"Message", L"SMSSendFrequent5m", ""},
      {L"Message", L"SMSSendFrequent1h", ""},
      {L"Message", L"SMSSendFrequent24h", ""},
      {L"Message", L"SMSSendBlacklist", ""},
      {L"Message", L"SMSSendBusy", ""},
      {L"Message", L"JsonFormatErr", ""},
      {L"Message", L"ErrBaidu3301", ""},
      {L"Message", L"ErrBaidu3303", ""},
      {L"Message", L"ErrBaidu3307", ""},
      {L"Message", L"ErrBaidu3309", ""},
      {L"Message", L"ErrBaidu3310", ""},
      {L"Message", L"ErrBaidu3313", ""},
      {L"Message", L"ErrBaidu3314", ""},
      {L"Message", L"ErrBaidu3315", ""},
      {L"Message", L"ErrBaidu3316", ""},
      {L"Message", L"ErrBaiduYunDue", ""},
  };
  for (const auto& k : keys) {
    bool found = false;
    std::wstring value = Lookup(k.stream, k.key, &found);
    // This check is needed beside the next one: a missing key gives an empty text, whose
    // conversions are "" and would match every row without arguments.
    EXPECT_TRUE(found && !value.empty()) << text::ToUtf8(k.stream) << "/" << text::ToUtf8(k.key);
    // The comparison is exact, so order counts: "%d %s" gives "ds" and fails a row that asks for
    // "sd".
    EXPECT_EQ(Conversions(value), k.conversions) << text::ToUtf8(k.key);
  }
}

// Service keys are in the shipped file exactly when set-up generated them, with the same values.
TEST(ShippedLangData, ServiceKeysMatchTheSetUpFile) {
  const std::string keyFile = std::string(TEST_BINARY_DIR) + "/secrets/service-keys.txt";
  std::map<std::string, std::string> generated;
  // If the file cannot be opened, the map stays empty and the loop below then requires all eight
  // names to be absent from the shipped data.
  std::ifstream in(keyFile);
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed, so a file with CR LF endings would otherwise leave a
    // carriage return at the end of each value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    // Skips comments, lines without an equals sign and lines with no name before it. The split is
    // at the first sign, so "A=b=c" gives the name A and the value "b=c"; for a repeated name,
    // emplace keeps the first value.
    if (eq != std::string::npos && eq > 0 && line[0] != '#')
      generated.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  for (const char* name : {"SK", "SK2", "AAI", "AAK", "ASK", "YAK", "YSK", "MYSK"}) {
    bool found = false;
    std::wstring value = Lookup(L"Text", text::FromUtf8(name).c_str(), &found);
    auto it = generated.find(name);
    // Absence is checked as strictly as presence: a name that was not generated must not turn up
    // in the shipped file.
    if (it == generated.end()) {
      EXPECT_FALSE(found) << name;
    } else {
      EXPECT_TRUE(found) << name;
      // Comparing inside EXPECT_TRUE keeps the values out of a failure report, which shows just
      // the name; EXPECT_EQ would print both of them.
      EXPECT_TRUE(value == text::FromUtf8(it->second)) << name << " differs from the set-up file";
    }
  }
}

// Each format text, formatted through the checked formatter with the arguments its caller gives,
// is filled in (a text whose conversions did not match would come back literally).
TEST(ShippedLangData, FormatsAcceptTheirCallersArguments) {
  // Must come before the table below, whose initialisers already call GetLangText and the
  // formatters, and these read from g_programFolder.
  ScopedProgramFolder folder(std::string(TEST_BINARY_DIR) + "/app");
  // Contains no percent sign, so one found in a result comes from the format and not from this
  // argument. The wide characters also exercise names outside ASCII.
  const std::wstring name = L"会议录音.mp3";
  // The argument types matter as much as their number: the table passes int, uint32_t, size_t,
  // uint64_t and wide strings to match the callers. The Message/ prefix is only a label for
  // failure reports.
  const std::pair<const char*, std::wstring> formatted[] = {
      {"UninstTextRun", FormatLangText(L"UninstTextRun", GetLangText(L"ProductName"))},
      {"SizeBytes", FormatLangText(L"SizeBytes", uint32_t{1023})},
      {"MaxBatConv", FormatLangText(L"MaxBatConv", 5)},
      {"AddAudioText", FormatLangText(L"AddAudioText", size_t{3})},
      {"AddVideoText", FormatLangText(L"AddVideoText", size_t{3})},
      {"AudioSizeIsOverContent", FormatLangText(L"AudioSizeIsOverContent", name, uint64_t{200})},
      {"AudioConverting", FormatLangText(L"AudioConverting", 1, 2, name)},
      {"VideoConverting", FormatLangText(L"VideoConverting", 1, 2, name)},
      {"UserName", FormatLangText(L"UserName", std::wstring(L"小明"))},
      {"CpatchaValidTime", FormatLangText(L"CpatchaValidTime", 120)},
      {"Message/ConvertError", FormatLangMessage(L"ConvertError", GetLangText(L"NetworkError"))},
      {"Message/MaxBatConv", FormatLangMessage(L"MaxBatConv", std::wstring(L"5"))},
      {"Message/AudioSizeIsOver", FormatLangMessage(L"AudioSizeIsOver", name)},
  };
  for (const auto& [key, text] : formatted) {
    EXPECT_FALSE(text.empty()) << key;
    // A percent sign still present means the format came back unfilled. For the same reason, a
    // text in this table that prints a literal percent would fail here.
    EXPECT_EQ(text.find(L'%'), std::wstring::npos) << key << ": " << text::ToUtf8(text);
  }
  // Having no percent sign does not prove that the arguments were used, so one result is also
  // searched for the file name passed in.
  EXPECT_NE(FormatLangText(L"AudioConverting", 1, 2, name).find(name), std::wstring::npos);
}
