#include "app/MessageDlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/support/PackedLanguage.h"
#include "platform/ui/Controls.h"
#include "platform_ui/support/SkinFixture.h"
#include "support/LoopWaits.h"

namespace {

CMessageDlg* FindBox() {
  return dynamic_cast<CMessageDlg*>(
      CWindowWnd::FromHandle(CWindowWnd::FindWindow(L"QelATConvertDialogClass")));
}

// A box counts as up once "windowinit" has made one of its icons visible.
bool IsBoxUp(CMessageDlg* box) {
  if (!box) return false;
  for (const wchar_t* icon : {L"infoLogo", L"errorLogo", L"warnLogo"})
    if (auto* c = box->FindControl(icon); c && c->IsOwnVisible()) return true;
  return false;
}

// The controls named "btnClose": the caption's close box first, the bottom button second.
std::vector<CControlUI*> CloseButtons(CMessageDlg* box) {
  std::vector<CControlUI*> found;
  box->GetPaintManager()->GetRoot()->ForEach([&](CControlUI* c) {
    if (c->GetName() == L"btnClose") found.push_back(c);
  });
  return found;
}

// Runs `act` on the UI thread once the next box is up (from a timer, so it also works while the
// box's own modal loop runs on this thread).
class WhenBoxIsUp {
 public:
  explicit WhenBoxIsUp(std::function<void(CMessageDlg*)> act) : act_(std::move(act)) {
    target_ = CreateMessageTarget([this](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
      if (msg == WM_TIMER && !done_ && IsBoxUp(FindBox())) {
        done_ = true;
        KillTimer(target_, 1);
        act_(FindBox());
      }
      return 0;
    });
    SetTimer(target_, 1, 10);
  }
  ~WhenBoxIsUp() { DestroyMessageTarget(target_); }
  bool done() const { return done_; }

 private:
  std::function<void(CMessageDlg*)> act_;
  HWND target_ = nullptr;
  bool done_ = false;
};

class MessageDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    CPaintManagerUI::InitToolkit();  // with a display the box is a real window; without, controls
                                     // only
    ASSERT_TRUE(UsePackedSkin());
    language_.Pack(
        "[Message]\nTitle=提示\nLoginSuccess=登录成功。\n"
        "MaxBatConv=每次最多只能转换 %s 个文件，请重新选择。\n");
  }
  PackedLanguage language_;
};

struct Seen {
  std::wstring caption, text, icon, yesText, closeText, leftText;
  bool yesVisible = false, leftVisible = false;
};

Seen Look(CMessageDlg* box) {
  Seen seen;
  seen.caption = box->GetDlgItemText(L"caption");
  seen.text = box->GetDlgItemText(L"context");
  for (const wchar_t* icon : {L"infoLogo", L"errorLogo", L"warnLogo"})
    if (box->FindControl(icon)->IsOwnVisible()) seen.icon += icon;
  CControlUI* yes = box->FindControl(L"btnYes");
  seen.yesVisible = yes->IsOwnVisible();
  seen.yesText = yes->GetText();
  seen.closeText = CloseButtons(box).back()->GetText();
  CControlUI* left = box->FindControl(L"btnLeft");
  seen.leftVisible = left->IsOwnVisible();
  seen.leftText = left->GetText();
  return seen;
}

TEST_F(MessageDlgTest, IconsButtonsAndResults) {
  struct Case {
    unsigned flags;
    const wchar_t* yes;
    const wchar_t* left;
    const wchar_t* click;  // "btnYes", "btnLeft", "bottom", "caption" or "wm_close"
    const wchar_t* icon;
    bool yesVisible;
    const wchar_t* yesText;
    const wchar_t* closeText;
    int result;
  } cases[] = {
      {0x40, L"", L"", L"bottom", L"infoLogo", false, L"确定", L"确定", 7},
      {0x50, L"", L"", L"bottom", L"infoLogo", false, L"确定", L"确定", 7},
      {0x10, L"", L"", L"caption", L"errorLogo", false, L"确定", L"确定", 7},
      {0x20, L"", L"", L"wm_close", L"warnLogo", false, L"确定", L"确定", 7},
      {0x0, L"", L"", L"bottom", L"infoLogo", false, L"确定", L"确定", 7},
      {0x4, L"", L"", L"btnYes", L"infoLogo", true, L"确定", L"取消", 6},
      {0x4, L"停止", L"", L"bottom", L"infoLogo", true, L"停止", L"取消", 7},
      {0x4, L"联系客服", L"稍后再说", L"btnLeft", L"infoLogo", true, L"联系客服", L"取消", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.click);
    Seen seen;
    WhenBoxIsUp driver([&](CMessageDlg* box) {
      seen = Look(box);
      std::wstring click = c.click;
      if (click == L"wm_close")
        box->PostMessage(WM_CLOSE);
      else if (click == L"caption")
        CloseButtons(box).front()->Activate();
      else if (click == L"bottom")
        CloseButtons(box).back()->Activate();
      else
        box->FindControl(click.c_str())->Activate();
    });
    CMessageDlg box(L"正文", L"标题", c.flags);
    box.SetYesText(c.yes);
    box.SetLeftText(c.left);
    EXPECT_EQ(box.Run(nullptr), c.result);
    EXPECT_EQ(box.GetResult(), c.result);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(seen.caption, L"标题");
    EXPECT_EQ(seen.text, L"正文");
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.yesVisible, c.yesVisible);
    EXPECT_EQ(seen.yesText, c.yesText);
    EXPECT_EQ(seen.closeText, c.closeText);
    EXPECT_EQ(seen.leftVisible, *c.left != 0);
    if (*c.left) EXPECT_EQ(seen.leftText, c.left);
  }
  EXPECT_EQ(FindBox(), nullptr);
}

TEST_F(MessageDlgTest, LanguageMessagesWithFallbackAndDefaultCaption) {
  struct Case {
    const char* source;
    const wchar_t* key;
    const wchar_t* fallback;
    const wchar_t* caption;
    const wchar_t* text;
  } cases[] = {
      {"[Message]\nTitle=消息\nLoginSuccess=登录成功。\n", L"LoginSuccess", L"", L"消息",
       L"登录成功。"},
      {"[Message]\nTitle=消息\n", L"NoSuchKey", L"", L"消息", L""},
      {"[Message]\nTitle=消息\n", L"UserExpired", L"账号已过期", L"消息", L"账号已过期"},
      {"[Message]\nLoginSuccess=登录成功。\n", L"LoginSuccess", L"", L"提示",
       L"登录成功。"},  // layout's caption
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    language_.Pack(c.source);
    Seen seen;
    WhenBoxIsUp driver([&](CMessageDlg* box) {
      seen = Look(box);
      CloseButtons(box).back()->Activate();
    });
    EXPECT_EQ(ShowLangMessage(c.key, nullptr, 0x40, c.fallback), 7);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.text, c.text);
  }
}

TEST_F(MessageDlgTest, FormattedLanguageMessage) {
  Seen seen;
  WhenBoxIsUp driver([&](CMessageDlg* box) {
    seen = Look(box);
    CloseButtons(box).back()->Activate();
  });
  EXPECT_EQ(ShowLangMessageFormat(L"MaxBatConv", std::wstring(L"5"), nullptr, 0x40), 7);
  EXPECT_EQ(seen.text, L"每次最多只能转换 5 个文件，请重新选择。");
  EXPECT_EQ(seen.caption, L"提示");
}

TEST_F(MessageDlgTest, BoxAskedForOnAWorkerRunsOnTheUiThreadAndAnswersTheWorker) {
  std::atomic<int> result{-1};
  std::atomic<bool> finished{false};
  std::thread::id boxThread;
  WhenBoxIsUp driver([&](CMessageDlg* box) {
    boxThread = std::this_thread::get_id();
    box->FindControl(L"btnYes")->Activate();
  });
  std::thread worker([&] {
    result = ShowLangMessage(L"LoginSuccess", nullptr, 0x4, L"", L"停止");
    finished = true;
  });
  EXPECT_TRUE(PumpMessagesUntil([&] { return finished.load(); }, testsupport::kStateWaitMs));
  worker.join();
  EXPECT_EQ(result, 6);
  EXPECT_EQ(boxThread, std::this_thread::get_id());
}

GtkAllocation Allocation(CControlUI* control) {
  GtkAllocation a{};
  gtk_widget_get_allocation(control->GetWidget(), &a);
  return a;
}

TEST_F(MessageDlgTest, LongTextWrapsWhollyWithIconAndButtonsInPlace) {
  if (!CPaintManagerUI::HasScreen()) GTEST_SKIP() << "no display";
  struct Case {
    std::wstring text;
    unsigned flags;
  } cases[] = {
      {L"转换失败：上传音频文件时网络连接中断，请检查网络设置后重试。如果问题仍然存在，请联系客服并"
       L"提供日志文件 conver.log。",
       0x4},
      {std::wstring(259, L'长'), 0x10},  // the longest text a language message holds
  };
  for (const Case& c : cases) {
    bool checked = false;
    WhenBoxIsUp driver([&](CMessageDlg* box) {
      CControlUI* context = box->FindControl(L"context");
      CControlUI* icon = box->FindControl(MessageDlgIconName(c.flags));
      CControlUI* close = CloseButtons(box).back();
      // Looked at once the box is mapped and laid out.
      EXPECT_TRUE(PumpMessagesUntil(
          [&] {
            return gtk_widget_get_mapped(icon->GetWidget()) &&
                   gtk_widget_get_mapped(close->GetWidget());
          },
          testsupport::kStateWaitMs));
      EXPECT_TRUE(testsupport::PumpUntilDrawn(box->GetGtkWindow()));
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(box->GetGtkWindow()), &width, &height);
      GtkAllocation text = Allocation(context), logo = Allocation(icon), button = Allocation(close);
      EXPECT_TRUE(gtk_widget_get_mapped(icon->GetWidget()));
      EXPECT_FALSE(
          pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(context->GetWidget()))));
      EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(context->GetWidget()))),
                2);
      EXPECT_LE(logo.x + logo.width, text.x);     // icon left of the text
      EXPECT_LE(text.y + text.height, button.y);  // text ends above the buttons
      EXPECT_LE(button.x + button.width, width);  // buttons inside the box
      EXPECT_LE(button.y + button.height, height);
      EXPECT_TRUE(gtk_widget_get_mapped(close->GetWidget()));
      EXPECT_EQ(gtk_widget_get_mapped(box->FindControl(L"btnYes")->GetWidget()),
                (c.flags & 0x4) != 0);
      checked = true;
      close->Activate();
    });
    EXPECT_EQ(ShowMessageDlg(nullptr, c.text, L"", c.flags), 7);
    EXPECT_TRUE(checked);
  }
}

}  // namespace
