#include "app/MessageDlgPlan.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageDlgPlan, IconFollowsInformationThenErrorThenWarning) {
  struct Case {
    unsigned flags;
    const wchar_t* icon;
  } cases[] = {
      {0x0, L"infoLogo"},  {0x40, L"infoLogo"},  {0x10, L"errorLogo"}, {0x20, L"warnLogo"},
      {0x50, L"infoLogo"}, {0x30, L"errorLogo"}, {0x60, L"infoLogo"},  {0x70, L"infoLogo"},
      {0x4, L"infoLogo"},  {0x14, L"errorLogo"}, {0x24, L"warnLogo"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(MessageDlgIconName(c.flags), c.icon) << std::hex << c.flags;
}

TEST(MessageDlgPlan, ButtonsGiveTheirResults) {
  EXPECT_EQ(MessageDlgResultForButton(L"btnClose"), 7);
  EXPECT_EQ(MessageDlgResultForButton(L"btnYes"), 6);
  EXPECT_EQ(MessageDlgResultForButton(L"btnLeft"), 12);
  EXPECT_EQ(MessageDlgResultForButton(L"context"), 0);
  EXPECT_EQ(MessageDlgResultForButton(L""), 0);
}

TEST(MessageDlgPlan, BottomButtonsForFlagsAndTexts) {
  struct Case {
    unsigned flags;
    const wchar_t* yes;
    const wchar_t* close;
    const wchar_t* left;
    bool yesVisible;
    const wchar_t* yesShown;
    const wchar_t* closeShown;
    bool leftVisible;
  } cases[] = {
      // One button: the close button reads like the Yes button and answers 7.
      {0x40, L"", L"", L"", false, L"确定", L"确定", false},
      {0x0, L"", L"", L"", false, L"确定", L"确定", false},
      // Two buttons keep the layout's texts unless the caller gives their own.
      {0x4, L"", L"", L"", true, L"确定", L"取消", false},
      {0x4, L"停止", L"", L"", true, L"停止", L"取消", false},
      {0x4, L"退出", L"继续", L"", true, L"退出", L"继续", false},
      // A close text wins over the borrowed Yes text of a one-button box.
      {0x10, L"", L"知道了", L"", false, L"确定", L"知道了", false},
      {0x4, L"联系客服", L"", L"稍后", true, L"联系客服", L"取消", true},
  };
  for (const Case& c : cases) {
    MessageDlgButtons plan =
        PlanMessageDlgButtons(c.flags, c.yes, c.close, c.left, L"确定", L"取消");
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    EXPECT_EQ(plan.yesVisible, c.yesVisible);
    EXPECT_EQ(plan.yesText, c.yesShown);
    EXPECT_EQ(plan.closeText, c.closeShown);
    EXPECT_EQ(plan.leftVisible, c.leftVisible);
    EXPECT_EQ(plan.leftText, c.left);
  }
}

}  // namespace
