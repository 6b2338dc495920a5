// Conversion runs in the main window on a real display against the stand-in back end: the text
// grows in the window while the host recognises, a second start is refused while a run works,
// and a dropped folder fills the audio page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "online/AccountApi.h"
#include "online/SavedAccount.h"
#include "online/ServiceConfig.h"
#include "platform/text.h"
#include "platform/ui/DropFiles.h"
#include "support/BackendServer.h"
#include "support/BuiltSkin.h"
#include "support/CloseNextBox.h"
#include "support/Fixtures.h"
#include "support/LoopWaits.h"
#include "support/PrivateRegistry.h"
#include "support/ScratchFolder.h"
#include "support/WindowQuit.h"
#include "support/gtest/BackendSuite.h"

namespace {

constexpr char kUpload[] = "/st/audio_to_text";
constexpr char kPrint[] = "/st/audio_print_text";

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

class MainWindowConvertTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadBuiltSkin());
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_tempFolder = W(work_.path());
    g_programFolder = W(TEST_BINARY_DIR "/app");
    g_desktopFolder = W(out_.path());
    g_config.path = data_.wpath() + L"/config.ini";
    g_config.SavePath = W(out_.path());
    g_config.AudioLang = 5;
    ResetServiceConfigCache();
    // Eleven digits however many tests the process runs (the tests may be repeated).
    static int number = 0;
    RegisterPhoneAccount(std::to_string(13700000000LL + ++number));

    frame_ = new CMainFrame;
    ASSERT_NE(frame_->Create(nullptr, L"Orvalen", UI_WNDSTYLE_DIALOG, 0), nullptr);
    frame_->ShowWindow(true);
    hwnd_ = frame_->GetHWND();
    // The account check of the start-up has shown the saved account.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Text(L"userNickname").empty(); },
                                  testsupport::kStateWaitMs));
  }

  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) {
      frame_->Close(1);
      PumpMessagesUntil([&] { return !IsWindow(hwnd_); }, testsupport::kStateWaitMs);
      EXPECT_TRUE(TakePostedQuit());  // takes the quit the window posted
    }
    ClearSavedAccount();
  }

  // A phone account the account server knows, saved as the program's account.
  void RegisterPhoneAccount(const std::string& mobile) {
    CAccountApi api;
    std::wstring errInfo, errMsg;
    ASSERT_TRUE(api.SendCaptcha(W(mobile), errInfo, errMsg)) << text::ToUtf8(errInfo);
    const std::string code = server_->SmsCode(mobile);
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(api.Register(W(mobile), L"", W(code), 1, errInfo, errMsg)) << text::ToUtf8(errInfo);
    SaveAccount(W(mobile).c_str(), L"Tester", 1, nullptr);
  }

  std::wstring Text(const wchar_t* name) { return frame_->GetDlgItemText(name); }
  bool Visible(const wchar_t* name) {
    CControlUI* control = frame_->FindControl<CControlUI>(name);
    return control && control->IsVisible();
  }

  ScratchFolder data_, work_, out_;
  testsupport::PrivateRegistry registry_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(MainWindowConvertTest, TextGrowsInTheWindowWhileTheHostRecognises) {
  const std::string speech = testsupport::MakeSpeechWav(
      data_.path(),
      "the quick brown fox jumps over the lazy dog and then the small cat runs away into the "
      "green garden behind the old house where nobody lives any more");
  ASSERT_FALSE(speech.empty());
  frame_->ShowFunctionPage(ConvertModeAudio);
  ASSERT_EQ(frame_->GetMainPage(), 1);
  frame_->AudioFiles() = {W(speech)};
  frame_->UpdateAddPage(ConvertModeAudio);
  frame_->StartPageConvert(ConvertModeAudio);

  // What the converting page shows, each time it changes, until the final text with its word
  // timings is in.
  std::vector<std::wstring> shown;
  const bool done = PumpMessagesUntil(
      [&] {
        const std::wstring now = Text(L"converingText");
        if (!now.empty() && (shown.empty() || shown.back() != now)) shown.push_back(now);
        return !frame_->Engine().GetSrtEntries().empty() &&
               now == frame_->Engine().GetPartialText();
      },
      60000);
  ASSERT_TRUE(done) << server_->ConsoleOutput();
  std::string steps;
  for (const auto& t : shown) steps += text::ToUtf8(t) + "\n";
  ASSERT_GE(shown.size(), 2u) << "the text should grow in steps:\n" << steps;
  // The partial texts arrive in order: the text grows (a revision may trim a word or two).
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i].size() + 16, shown[i - 1].size());
  EXPECT_TRUE(Visible(L"converingText"));
  EXPECT_FALSE(Visible(L"scanAudio"));  // the first text ended the animation
  EXPECT_EQ(server_->Requests(kUpload).size(), 1u);
  // The title named the file, one of one.
  EXPECT_NE(Text(L"converingTitle").find(L"speech.wav"), std::wstring::npos);
}

TEST_F(MainWindowConvertTest, SecondStartIsRefusedWhileARunWorks) {
  const std::string tone = testsupport::MakeToneWav(data_.path(), 2.0);
  ASSERT_FALSE(tone.empty());
  // The host keeps answering "not yet" for a few polls.
  ASSERT_TRUE(server_->PushReply(kUpload, R"({"result":1,"md5_code":"held","is_convert":0})"));
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(
        server_->PushReply(kPrint, R"({"result":1,"is_complete":false,"txt":"data:wait"})"));
  ASSERT_TRUE(server_->PushReply(kPrint, R"({"result":1,"is_complete":true,"txt":"data:done"})"));

  // The run waits between its queries to the host until the test lets it go on: it works for
  // as long as the test looks (and goes on once the test ends, however it ends).
  struct Gate {
    std::atomic<bool> holding{false}, open{false};
  };
  const auto gate = std::make_shared<Gate>();
  frame_->Engine().SetSleepFunction([gate](int) {
    gate->holding = true;
    while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open = true; }
  } openAtEnd{gate};
  frame_->ShowFunctionPage(ConvertModeAudio);
  frame_->AudioFiles() = {W(tone)};
  frame_->UpdateAddPage(ConvertModeAudio);
  frame_->StartPageConvert(ConvertModeAudio);
  ASSERT_TRUE(PumpMessagesUntil([&] { return gate->holding.load(); }, testsupport::kStateWaitMs));

  // The video page's start is refused and its page is ready again.
  frame_->ShowFunctionPage(ConvertModeVideo);
  frame_->VideoFiles() = {W(tone)};
  frame_->UpdateAddPage(ConvertModeVideo);
  EXPECT_FALSE(frame_->StartConvert());

  // Back on the audio page, a drop while its run works is refused.
  frame_->ShowFunctionPage(ConvertModeAudio);
  HDROP drop = MakeDropHandle({W(data_.file("late.mp3"))});
  ASSERT_TRUE(PostMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
  ASSERT_TRUE(testsupport::PumpQueued());
  EXPECT_EQ(frame_->AudioFiles(), (std::vector<std::wstring>{W(tone)}));

  // The run of the audio page goes on to its text.
  gate->open = true;
  EXPECT_TRUE(PumpMessagesUntil([&] { return Text(L"converingText") == L"done"; },
                                2 * testsupport::kStateWaitMs));
}

TEST_F(MainWindowConvertTest, DroppedFolderAddsItsFirstLevelToTheAudioPage) {
  ScratchFolder dropped;
  for (const char* name : {"b.mp3", "a.wav", "clip.mp4", "notes.txt"})
    WriteFileBytes(dropped.file(name), "x");
  std::filesystem::create_directories(dropped.file("inner"));
  WriteFileBytes(dropped.file("inner/deep.mp3"), "x");
  frame_->ShowFunctionPage(ConvertModeAudio);
  frame_->AudioFiles() = {L"/earlier/one.mp3"};
  WriteFileBytes(dropped.file("c.m4a"), "x");
  HDROP drop =
      MakeDropHandle({dropped.wpath(), W(dropped.file("c.m4a")), W(dropped.file("clip.mp4"))});
  ASSERT_TRUE(PostMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
  EXPECT_TRUE(PumpMessagesUntil([&] { return frame_->AudioFiles().size() == 5; },
                                testsupport::kStateWaitMs));
  EXPECT_EQ(frame_->AudioFiles(),
            (std::vector<std::wstring>{L"/earlier/one.mp3", W(dropped.file("a.wav")),
                                       W(dropped.file("b.mp3")), W(dropped.file("c.m4a")),
                                       W(dropped.file("c.m4a"))}));
  EXPECT_NE(Text(L"addAudioFileText").find(L"5"),
            std::wstring::npos);  // the same path may come twice
}

// A named pipe dropped as a media file is refused with the bad-file message; the regular file
// dropped with it is taken.
TEST_F(MainWindowConvertTest, ADroppedPipeIsRefusedWithTheBadFileMessage) {
  ScratchFolder dropped;
  ASSERT_EQ(mkfifo(dropped.file("pipe.mp3").c_str(), 0600), 0);
  WriteFileBytes(dropped.file("good.mp3"), "x");
  frame_->ShowFunctionPage(ConvertModeAudio);
  testsupport::CloseNextBox closer;
  HDROP drop = MakeDropHandle({W(dropped.file("pipe.mp3")), W(dropped.file("good.mp3"))});
  ASSERT_TRUE(PostMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
  EXPECT_TRUE(PumpMessagesUntil([&] { return closer.shown(); }, testsupport::kStateWaitMs));
  EXPECT_NE(closer.text().find(L"无法读取文件时长"), std::wstring::npos);  // "GetDurationErr"
  EXPECT_EQ(frame_->AudioFiles(), std::vector<std::wstring>{W(dropped.file("good.mp3"))});
}

// A file name that is not UTF-8 (bytes FF FE) keeps its bytes from the dropped folder to the
// tools and to its saved text, which lies beside the other file's.
TEST_F(MainWindowConvertTest, ANameThatIsNotUtf8ConvertsAndItsTextIsSavedBesideTheOthers) {
  ScratchFolder dropped;
  const std::string odd = testsupport::MakeToneWav(dropped.path(), 1.0, 440, "\xFF\xFE.wav");
  const std::string plain = testsupport::MakeToneWav(dropped.path(), 1.0, 660, "plain.wav");
  ASSERT_FALSE(odd.empty());
  ASSERT_FALSE(plain.empty());
  for (const char* md5 : {"plain", "odd"})
    ASSERT_TRUE(server_->PushReply(
        kUpload, std::string(R"({"result":1,"md5_code":")") + md5 + R"(","is_convert":0})"));
  for (const char* words : {"first words", "second words"})
    ASSERT_TRUE(server_->PushReply(
        kPrint, std::string(R"({"result":1,"is_complete":true,"txt":"data:)") + words + "\"}"));

  frame_->ShowFunctionPage(ConvertModeAudio);
  HDROP drop = MakeDropHandle({text::FromPathBytes(dropped.path())});
  ASSERT_TRUE(PostMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
  EXPECT_TRUE(PumpMessagesUntil([&] { return frame_->AudioFiles().size() == 2; },
                                testsupport::kStateWaitMs));
  ASSERT_EQ(frame_->AudioFiles().size(), 2u);
  EXPECT_EQ(text::ToPathBytes(frame_->AudioFiles()[1]), odd);  // after "plain.wav"
  frame_->StartPageConvert(ConvertModeAudio);
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return frame_->GetMainPage() == 5; }, 2 * testsupport::kStateWaitMs));
  auto* list = frame_->FindControl<CListUI>(L"listFiles");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(PumpMessagesUntil([&] { return list->GetCount() == 2; }, testsupport::kStateWaitMs));

  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(out_.path()))
    if (entry.is_directory()) folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folders[0]))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain.wav.txt", "\xFF\xFE.wav.txt"}));
  EXPECT_EQ(ReadFileBytes(folders[0] + "/\xFF\xFE.wav.txt"),
            std::string("\xFF\xFE", 2) + text::ToUtf16LE(L"second words"));
}

TEST_F(MainWindowConvertTest, BatchWhoseLastFileFailsStillListsItsResultsAndFreesThePage) {
  const std::string first = testsupport::MakeToneWav(data_.path(), 1.0, 440, "first.wav");
  const std::string second = testsupport::MakeToneWav(data_.path(), 1.0, 660, "second.wav");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(server_->PushReply(kUpload, R"({"result":1,"md5_code":"b1","is_convert":0})"));
  ASSERT_TRUE(
      server_->PushReply(kPrint, R"({"result":1,"is_complete":true,"txt":"data:first words"})"));
  ASSERT_TRUE(server_->PushReply(kUpload, R"({"result":0,"msg":"host busy"})"));

  frame_->ShowFunctionPage(ConvertModeAudio);
  frame_->AudioFiles() = {W(first), W(second)};
  frame_->UpdateAddPage(ConvertModeAudio);
  testsupport::CloseNextBox closer;
  frame_->StartPageConvert(ConvertModeAudio);
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return frame_->GetMainPage() == 5; }, 2 * testsupport::kStateWaitMs));
  EXPECT_TRUE(closer.shown());
  EXPECT_NE(closer.text().find(L"host busy"), std::wstring::npos);
  auto* list = frame_->FindControl<CListUI>(L"listFiles");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 1);
  // The audio page is ready again, its back button usable.
  auto* back = frame_->FindControl<CControlUI>(L"Back-Audio");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsEnabled());
  EXPECT_FALSE(Visible(L"btnStopA2T"));
}

TEST_F(MainWindowConvertTest, RefreshBeforeARunSignsOutOrShowsTheServersError) {
  const struct {
    const char* reply;
    bool signedOut;
    const wchar_t* boxText;  // a part of the box's text; null: no box
  } cases[] = {
      {R"({"result":0,"errInfo":"SignErr","errMsg":"bad signature"})", true, nullptr},
      {R"({"result":0,"errInfo":"UserNotExist","errMsg":"no such user"})", true, nullptr},
      {R"({"result":0,"errInfo":"ForceLogout","errMsg":"elsewhere"})", true, L""},
      {R"({"result":0,"errInfo":"NoSuchKeyInTheLanguageData","errMsg":"Service paused tonight"})",
       false, L"Service paused tonight"},
      // Replies that name no reason never give an empty box: without a key, the lost-network
      // text; with a key the language data lacks and no server text, the format error's text.
      {"{", false, L"网络连接已断开"},
      {R"({"result":0})", false, L"网络连接已断开"},
      {R"({"result":0,"errInfo":"NoSuchKeyInTheLanguageData"})", false, L"数据格式错误"},
  };
  const SavedAccount saved = GetSavedAccount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    SetSavedAccount(saved);
    frame_->UpdateUserDisplay(true);
    EXPECT_NE(Text(L"userNickname").find(L"Tester"), std::wstring::npos);
    ASSERT_TRUE(server_->PushReply("/v1.0/getuserinfo.php", c.reply));
    testsupport::CloseNextBox closer;
    frame_->RefreshUserInfo(false);
    ASSERT_TRUE(testsupport::PumpQueued());  // a box it posted would have come by now
    EXPECT_EQ(closer.shown(), c.boxText != nullptr);
    if (c.boxText)
      EXPECT_NE(closer.text().find(c.boxText), std::wstring::npos) << text::ToUtf8(closer.text());
    EXPECT_EQ(g_accountName.Get().empty(), c.signedOut);
    // Signed out: the nickname area gives way to the sign-in button.
    EXPECT_EQ(Text(L"userNickname").empty(), c.signedOut);
  }
  // Answered as usual: the account stays and nothing is shown.
  SetSavedAccount(saved);
  testsupport::CloseNextBox closer;
  frame_->RefreshUserInfo(false);
  ASSERT_TRUE(testsupport::PumpQueued());
  EXPECT_FALSE(closer.shown());
  EXPECT_EQ(g_accountName.Get(), saved.accountName);
}

}  // namespace
