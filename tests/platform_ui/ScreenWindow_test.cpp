// Needs a display (tests run under Xvfb); skipped without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>

#include "platform/text.h"
#include "platform/ui/UIlib.h"
#include "tests/platform_ui/support/SkinFixture.h"

namespace {

class Frame : public WindowImplBase {
 public:
  std::vector<std::wstring> clicks;
  LPCTSTR GetWindowClassName() const override { return L"TestFrameClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override { return L"skin.xml"; }
  void OnClick(TNotifyUI& msg) override { clicks.push_back(msg.pSender->GetName()); }
};

void CollectNames(GtkWidget* w, std::set<std::string>& names) {
  if (AtkObject* a = gtk_widget_get_accessible(w))
    if (const char* n = atk_object_get_name(a)) names.insert(n);
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* k = kids; k; k = k->next) CollectNames(GTK_WIDGET(k->data), names);
    g_list_free(kids);
  }
}

GtkWidget* FindByName(GtkWidget* w, const std::string& name) {
  if (AtkObject* a = gtk_widget_get_accessible(w))
    if (const char* n = atk_object_get_name(a); n && name == n) return w;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* k = kids; k && !found; k = k->next) found = FindByName(GTK_WIDGET(k->data), name);
    g_list_free(kids);
  }
  return found;
}

}  // namespace

TEST(ScreenWindow, FrameIsMappedWithTheLayoutSizeAndNamedWidgets) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  InitMessageLayer();
  ASSERT_TRUE(UsePackedSkin());
  Frame frame;
  ASSERT_NE(frame.Create(nullptr, L"Frame test", UI_WNDSTYLE_DIALOG, 0), nullptr);
  frame.CenterWindow();
  GtkWidget* window = frame.GetGtkWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpMessagesUntil([&] { return gtk_widget_get_mapped(window); }, 5000));
  PumpMessagesUntil([] { return false; }, 200);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 620);

  std::set<std::string> names;
  CollectNames(window, names);
  for (const char* name :
       {"tabMain", "btnClose", "btnMin", "btnMenu", "btnLogin", "webSite", "Zorad2Avu"})
    EXPECT_TRUE(names.count(name)) << name;

  // A native click reaches the window's OnClick through the control.
  GtkWidget* button = FindByName(window, "Video2Txt");
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(frame.clicks, std::vector<std::wstring>{L"Video2Txt"});
  GtkAllocation alloc;
  gtk_widget_get_allocation(button, &alloc);
  RECT rc = frame.GetControlRect(L"Video2Txt");
  EXPECT_EQ(alloc.width, rc.Width());
  EXPECT_EQ(alloc.height, rc.Height());

  // Switching pages hides the old page's widgets.
  auto* tab = frame.FindControl<CTabLayoutUI>(L"tabMain");
  tab->SelectItem(1);
  PumpMessagesUntil([] { return false; }, 300);
  EXPECT_FALSE(gtk_widget_get_visible(button));
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, 720) << "a sliding page must not grow the window";
  EXPECT_EQ(h, 620);
  EXPECT_TRUE(gtk_widget_get_visible(FindByName(window, "btnAddAudio")));
  frame.DestroyWindow();
}

// A click through accessibility runs after the accessibility call has returned, so a modal loop
// it opens never runs inside the bus's dispatch; a control hidden meanwhile is not clicked.
TEST(ScreenWindow, AccessibilityClickRunsAfterTheCallReturns) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  InitMessageLayer();
  ASSERT_TRUE(UsePackedSkin());
  Frame frame;
  ASSERT_NE(frame.Create(nullptr, L"Frame test", UI_WNDSTYLE_DIALOG, 0), nullptr);
  GtkWidget* window = frame.GetGtkWindow();
  ASSERT_TRUE(PumpMessagesUntil([&] { return gtk_widget_get_mapped(window); }, 5000));

  for (const char* name : {"Video2Txt", "Zorad2Avu"}) {
    AtkObject* accessible = gtk_widget_get_accessible(FindByName(window, name));
    ASSERT_TRUE(ATK_IS_ACTION(accessible)) << name;
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(accessible)), 1) << name;
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(accessible), 0)) << name;
  }
  EXPECT_TRUE(frame.clicks.empty());
  frame.FindControl(L"Zorad2Avu")->SetVisible(false);
  PumpMessagesUntil([] { return false; }, 200);
  EXPECT_EQ(frame.clicks, std::vector<std::wstring>{L"Video2Txt"});
  frame.DestroyWindow();
}

// The accessibility bus may still hold a window's or a popover's accessible after the widget is
// gone: asked for its states, it answers "defunct" (the toolkit's own answer was nothing, or a
// critical), so the bus never trips over it.
TEST(ScreenWindow, GoneWindowsAndPopoversAnswerDefunct) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* button = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(window), button);
  GtkWidget* popover = gtk_popover_new(button);
  AtkObject* accessibles[] = {gtk_widget_get_accessible(window),
                              gtk_widget_get_accessible(popover)};
  for (AtkObject* a : accessibles) g_object_ref(a);  // as the bus's lease does
  gtk_widget_destroy(popover);
  gtk_widget_destroy(window);
  for (AtkObject* a : accessibles) {
    AtkStateSet* states = atk_object_ref_state_set(a);
    ASSERT_NE(states, nullptr) << G_OBJECT_TYPE_NAME(a);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) << G_OBJECT_TYPE_NAME(a);
    g_object_unref(states);
    g_object_unref(a);
  }
}
