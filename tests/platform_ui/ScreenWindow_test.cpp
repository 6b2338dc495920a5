// Needs a display (tests run under Xvfb); skipped without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>
#include <vector>

#include "platform/text.h"
#include "platform/ui/UIlib.h"
#include "support/LoopWaits.h"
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
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return gtk_widget_get_mapped(window); }, testsupport::kStateWaitMs));
  ASSERT_TRUE(testsupport::PumpUntilDrawn(window));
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
  // Looked at once the new page has slid in.
  if (auto* sliding = static_cast<CAnimationTabLayoutUI*>(tab->GetInterface(L"AnimationTabLayout")))
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return !sliding->IsAnimating(); }, testsupport::kStateWaitMs));
  ASSERT_TRUE(testsupport::PumpUntilDrawn(window));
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
  ASSERT_TRUE(
      PumpMessagesUntil([&] { return gtk_widget_get_mapped(window); }, testsupport::kStateWaitMs));

  for (const char* name : {"Video2Txt", "Zorad2Avu"}) {
    AtkObject* accessible = gtk_widget_get_accessible(FindByName(window, name));
    ASSERT_TRUE(ATK_IS_ACTION(accessible)) << name;
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(accessible)), 1) << name;
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(accessible), 0)) << name;
  }
  EXPECT_TRUE(frame.clicks.empty());
  frame.FindControl(L"Zorad2Avu")->SetVisible(false);
  // Both clicks were queued as idles before this one: when it has run, so have they.
  ASSERT_TRUE(testsupport::PumpQueued());
  EXPECT_EQ(frame.clicks, std::vector<std::wstring>{L"Video2Txt"});
  frame.DestroyWindow();
}

// The accessibility bus may still hold a widget's accessible after the widget is gone: asked for
// its states, it answers "defunct" (the toolkit's own answer was nothing for many kinds, and the
// bus's code raised a critical on that), so the bus never trips over it.
TEST(ScreenWindow, GoneWidgetsAnswerDefunct) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* button = gtk_button_new_with_label("b");
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* popover = gtk_popover_new(button);
  GtkWidget* widgets[] = {button,
                          gtk_label_new("l"),
                          gtk_entry_new(),
                          gtk_expander_new("e"),
                          gtk_check_button_new(),
                          gtk_combo_box_text_new(),
                          gtk_spin_button_new_with_range(0, 1, 1),
                          gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1),
                          gtk_progress_bar_new()};
  for (GtkWidget* w : widgets) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  GtkWidget* items[] = {gtk_check_menu_item_new_with_label("c"),
                        gtk_radio_menu_item_new_with_label(nullptr, "r"),
                        gtk_menu_item_new_with_label("m")};
  for (GtkWidget* i : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), i);
  std::vector<AtkObject*> accessibles{gtk_widget_get_accessible(window),
                                      gtk_widget_get_accessible(popover),
                                      gtk_widget_get_accessible(menu)};
  for (GtkWidget* w : widgets) accessibles.push_back(gtk_widget_get_accessible(w));
  for (GtkWidget* i : items) accessibles.push_back(gtk_widget_get_accessible(i));
  for (AtkObject* a : accessibles) g_object_ref(a);  // as the bus's lease does
  gtk_widget_destroy(popover);
  gtk_widget_destroy(menu);
  gtk_widget_destroy(window);
  for (AtkObject* a : accessibles) {
    AtkStateSet* states = atk_object_ref_state_set(a);
    ASSERT_NE(states, nullptr) << G_OBJECT_TYPE_NAME(a);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) << G_OBJECT_TYPE_NAME(a);
    g_object_unref(states);
    g_object_unref(a);
  }
}
