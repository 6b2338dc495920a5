// A control's tooltip stays down while the pop-up it opened is shown, however the pointer moves:
// hidden or closed, the pop-up hushes nothing, and a later pop-up takes the place of the earlier.
// The pointer's own hushing (a click, until the pointer leaves) is apart from it. (The real
// pop-ups on the screen: tests/ui/UserAccountWindow_test.cpp.)
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/ToolTipHush.h"
#include "platform/ui/UIlib.h"

namespace {

class Popup : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return L"ToolTipPopupClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return LR"(<Window size="120,80"><VerticalLayout><Label name="header" text="工具箱"/>
      </VerticalLayout></Window>)";
  }
};

class Opener : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return L"ToolTipOpenerClass"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return LR"(<Window size="200,100"><VerticalLayout>
      <Button name="btnOpen" width="30" height="30" tooltip="工具箱"/><Control/>
    </VerticalLayout></Window>)";
  }
  CControlUI* Button() { return m_pm.FindControl(L"btnOpen"); }
};

std::unique_ptr<Popup> OpenPopup(CControlUI* opener, HWND owner) {
  auto popup = std::make_unique<Popup>();
  EXPECT_NE(popup->Create(owner, L"", WS_POPUP, 0), nullptr);
  opener->SetToolTipPopup(popup->GetHWND());
  return popup;
}

TEST(ToolTipPopup, TheOpenersTooltipIsDownExactlyWhileItsPopupIsShown) {
  InitMessageLayer();
  Opener window;
  ASSERT_NE(window.Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0), nullptr);
  CControlUI* button = window.Button();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->IsToolTipHushed());

  std::unique_ptr<Popup> first = OpenPopup(button, window.GetHWND());
  EXPECT_FALSE(button->IsToolTipHushed()) << "made, not yet shown";
  first->ShowWindow(true);
  EXPECT_TRUE(button->IsToolTipHushed());
  // The pointer leaving the button (into the pop-up, out of every window) ends only a click's
  // hush.
  PointerMovedTo(nullptr, {});
  EXPECT_TRUE(button->IsToolTipHushed());
  first->ShowWindow(false);
  EXPECT_FALSE(button->IsToolTipHushed());
  first->ShowWindow(true);  // the same pop-up again, as the toolbox list comes back
  EXPECT_TRUE(button->IsToolTipHushed());

  // A second pop-up takes the first one's place.
  std::unique_ptr<Popup> second = OpenPopup(button, window.GetHWND());
  first->ShowWindow(true);
  EXPECT_FALSE(button->IsToolTipHushed()) << "the first pop-up is no longer the button's";
  second->ShowWindow(true);
  EXPECT_TRUE(button->IsToolTipHushed());
  second->DestroyWindow();
  EXPECT_FALSE(button->IsToolTipHushed()) << "a pop-up that is gone hushes nothing";

  // A pop-up of another kind (a menu) tells itself whether it is shown.
  bool menuUp = true;
  button->SetToolTipPopupShown([&] { return menuUp; });
  EXPECT_TRUE(button->IsToolTipHushed());
  menuUp = false;
  EXPECT_FALSE(button->IsToolTipHushed());
  button->SetToolTipPopupShown(nullptr);

  // A click's hush is its own.
  button->SetToolTipHushed(true);
  EXPECT_TRUE(button->IsToolTipHushed());
  button->SetToolTipHushed(false);
  EXPECT_FALSE(button->IsToolTipHushed());
  first->DestroyWindow();
  window.DestroyWindow();
}

}  // namespace
