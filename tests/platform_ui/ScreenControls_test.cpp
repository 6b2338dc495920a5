// Controls realised on a display: tab pages that get their widgets when first shown, and the
// rich edit's widget following the control's text. Skipped without a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/text.h"
#include "platform/ui/UIlib.h"
#include "support/LoopWaits.h"

namespace {

class Dialog : public WindowImplBase {
 public:
  std::vector<std::wstring> changes;
  LPCTSTR GetWindowClassName() const override { return L"ScreenControlsClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return LR"(<Window size="320,240"><VerticalLayout>
      <TabLayout name="tabs">
        <VerticalLayout name="first"><Button name="home" text="Home"/></VerticalLayout>
        <VerticalLayout name="second">
          <Button name="away" text="Away" height="30"/><Edit name="field" height="24"/>
        </VerticalLayout>
      </TabLayout>
      <RichEdit name="transcript" height="120"/>
    </VerticalLayout></Window>)";
  }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) changes.push_back(msg.pSender->GetName());
  }
};

std::string BufferText(CControlUI* edit) {
  auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(edit->GetWidget()), "dui-view"));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result = text;
  g_free(text);
  return result;
}

class ScreenControls : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLayer();
    if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
    ASSERT_NE(dialog_.Create(nullptr, L"Screen controls", UI_WNDSTYLE_DIALOG, 0), nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return gtk_widget_get_mapped(dialog_.GetGtkWindow()); },
                                  testsupport::kStateWaitMs));
    ASSERT_TRUE(testsupport::PumpUntilDrawn(dialog_.GetGtkWindow()));
  }
  void TearDown() override {
    if (dialog_.GetHWND()) dialog_.DestroyWindow();
  }
  CControlUI* Find(const wchar_t* name) { return dialog_.GetPaintManager()->FindControl(name); }
  Dialog dialog_;
};

TEST_F(ScreenControls, AHiddenPageGetsItsWidgetsWhenFirstShown) {
  EXPECT_NE(Find(L"home")->GetWidget(), nullptr);
  EXPECT_EQ(Find(L"away")->GetWidget(), nullptr);
  Find(L"field")->SetFocus();  // focus given while the page has no widgets yet
  Find(L"away")->SetText(L"Away now");

  auto* tabs = static_cast<CTabLayoutUI*>(Find(L"tabs")->GetInterface(L"TabLayout"));
  ASSERT_TRUE(tabs->SelectItem(1));
  ASSERT_TRUE(testsupport::PumpUntilDrawn(dialog_.GetGtkWindow()));
  GtkWidget* away = Find(L"away")->GetWidget();
  ASSERT_NE(away, nullptr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(away)), "away");
  EXPECT_TRUE(gtk_widget_get_visible(away));
  EXPECT_FALSE(gtk_widget_get_visible(Find(L"home")->GetWidget()));
  // Placed where the layout put it, with the state it got while it had no widget.
  GtkAllocation alloc;
  gtk_widget_get_allocation(away, &alloc);
  EXPECT_EQ(alloc.width, Find(L"away")->GetPos().Width());
  EXPECT_EQ(alloc.height, Find(L"away")->GetPos().Height());
  EXPECT_TRUE(gtk_widget_is_focus(Find(L"field")->GetWidget()));  // its window's focus
  EXPECT_TRUE(Find(L"away")->Activate());

  ASSERT_TRUE(tabs->SelectItem(0));
  EXPECT_FALSE(gtk_widget_get_visible(away));  // kept, only hidden
  EXPECT_EQ(Find(L"away")->GetWidget(), away);
}

TEST_F(ScreenControls, RichEditWidgetFollowsTheTextAppendedReplacedOrEdited) {
  auto* edit = static_cast<CRichEditUI*>(Find(L"transcript")->GetInterface(L"RichEdit"));
  ASSERT_NE(edit->GetWidget(), nullptr);
  struct Step {
    const wchar_t* text;
    const char* shown;
  } steps[] = {
      {L"one two", "one two"},                        // first text
      {L"one two three", "one two three"},            // grows: appended
      {L"one two three 四五", "one two three 四五"},  // grows by wide characters
      {L"one", "one"},                                // shrinks
      {L"uno dos", "uno dos"},                        // another text altogether
      {L"", ""},                                      // cleared
      {L"line\r\nnext", "line\r\nnext"},              // line breaks kept as they are
  };
  for (const auto& step : steps) {
    edit->SetText(step.text);
    EXPECT_EQ(BufferText(edit), step.shown) << text::ToUtf8(step.text);
    EXPECT_EQ(edit->GetText(), step.text);
  }

  // The user types into the widget: the control takes the text and tells the window; a text
  // set afterwards that goes on from the typed one still shows whole.
  dialog_.changes.clear();
  auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(edit->GetWidget()), "dui-view"));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "typed", -1);
  EXPECT_EQ(edit->GetText(), L"typed");
  EXPECT_FALSE(dialog_.changes.empty());
  edit->SetText(L"typed and more");
  EXPECT_EQ(BufferText(edit), "typed and more");
  edit->SetText(L"typed");
  EXPECT_EQ(BufferText(edit), "typed");
}

}  // namespace
