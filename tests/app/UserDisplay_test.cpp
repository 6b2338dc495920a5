// The nickname area's and the user panel's measures and texts, without a window.
#include "app/UserDisplay.h"

#include <gtest/gtest.h>

#include "app/UserPanel.h"
#include "platform/text.h"
#include "platform/ui/TextMarkup.h"

namespace {

// A fixed-width font: every character is `perChar` pixels wide.
std::wstring Elide(const std::wstring& text, int perChar, float room) {
  return ElideToWidth(text, static_cast<int>(text.size()) * perChar, room);
}

// The kept characters fill the room and the dots come on top of it: 16 characters of 10 pixels
// with a room of 80 keep 80 / 10 = 8. A character that fits only in part is dropped, and a text
// slightly over the room, 100 pixels against 80, is left whole.
TEST(UserDisplay, ElideCutsWideTextsToTheRoomPlusDots) {
  const struct {
    std::wstring text;
    int perChar;
    float room;
    std::wstring expected;
  } cases[] = {
      {L"abcdefghij", 10, 80, L"abcdefghij"},                   // 100 pixels: kept
      {L"abcdefghijklmnop", 10, 80, L"abcdefgh..."},            // twice the room: 80 pixels kept
      {L"abcdefghijklmnop", 10, 90, L"abcdefghi..."},           // the panel keeps 90
      {L"abcdefghijklmnopqrst", 10, 80, L"abcdefgh..."},        // 200 pixels
      {L"一二三四五六七八九十十一", 14, 80, L"一二三四五..."},  // 168 pixels: 5.7 characters
      {L"", 10, 80, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.text));
    EXPECT_EQ(Elide(c.text, c.perChar, c.room), c.expected);
  }
  // A text that cannot be measured (width 0) stays whole.
  EXPECT_EQ(ElideToWidth(L"a rather long nickname indeed", 0, 80),
            L"a rather long nickname indeed");
}

// The 22 is added after scaling back, so it does not grow with the scale, and each step truncates:
// 187 / 2 gives 93, plus 22 makes 115. A measured width of 0 puts 100 in place of the whole sum,
// so the 44 is not added to it.
TEST(UserDisplay, NicknameAreaWidthFollowsTheScaleAndComesBackTo96Dpi) {
  const struct {
    int measured, scale, expected;
  } cases[] = {
      {60, 100, 126},   // 60 + 44 + 22
      {0, 100, 122},    // measuring failed: 100 + 22
      {84, 150, 107},   // (84 + 44) * 100 / 150 + 22, truncated
      {112, 200, 115},  // (112 + 44) * 1.2 = 187, then / 2 + 22
      {0, 200, 82},     // 100 * 1.2 / 2 + 22
      {50, 0, 116},     // no scale reads as 100 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.measured << " at " << c.scale);
    EXPECT_EQ(NicknameAreaWidth(c.measured, c.scale), c.expected);
  }
}

// Each source is a 16 pixel square given as left, top, right, bottom. Types 2 and 3 have their
// own; the unlisted types 0 and 5 share the one of type 1.
TEST(UserDisplay, SignInKindIconAndPanelAvatarByLoginType) {
  EXPECT_STREQ(LoginTypeIconSource(1), L"'48,0,64,16'");
  EXPECT_STREQ(LoginTypeIconSource(2), L"'32,0,48,16'");
  EXPECT_STREQ(LoginTypeIconSource(3), L"'16,0,32,16'");
  EXPECT_STREQ(LoginTypeIconSource(5), L"'48,0,64,16'");
  EXPECT_STREQ(LoginTypeIconSource(0), L"'48,0,64,16'");

  EXPECT_EQ(UserPanelFaceImage(L"", 3), L"../default/icon/weixin_user.png");
  EXPECT_EQ(UserPanelFaceImage(L"", 1), L"");  // the layout's default avatar stays
  EXPECT_EQ(UserPanelFaceImage(L"/data/head.png", 3), L"file='/data/head.png' restype='fullpath'");
  // A quote would end the image attribute early: such a path is not used.
  EXPECT_EQ(UserPanelFaceImage(L"/data/it's.png", 3), L"../default/icon/weixin_user.png");
  // A path that cannot be used falls back just as an empty one does, so the result depends on the
  // login type: an image for 3, nothing for 2.
  EXPECT_EQ(UserPanelFaceImage(L"/data/it's.png", 2), L"");
}

// A round trip: NicknameMarkup wraps the name for display, and converting that markup must give
// back the very characters typed. Names that look like bold, link or image tags would lose
// characters if they were read as markup.
TEST(UserDisplay, NicknameWithMarkupCharactersShowsAsTyped) {
  for (const std::wstring nick : {L"{b}bold{/b}", L"<i>&amp;", L"a{{b}", L"{i /etc/passwd}x",
                                  L"{a https://evil.example}click{/a}", L"普通的名字"}) {
    SCOPED_TRACE(text::ToUtf8(nick));
    const ConvertedMarkup shown =
        ConvertTextMarkup(NicknameMarkup(nick), [](int) { return std::string(); });
    EXPECT_EQ(shown.plain, nick);
    // A name such as "{i ...}" taken as a tag would add a second image. ASSERT, because the next
    // line reads the first element.
    ASSERT_EQ(shown.images.size(), 1u);  // only the arrow
    EXPECT_EQ(shown.images[0].file, L"images/arrow.png");
  }
}

// The position is limited to the work area's right and bottom less the panel's size: 1280 - 294 =
// 986 and 800 - 230 = 570. Points beyond the left or top are not moved. A panel larger than the
// area would be pulled to -220, -100 by that rule, and is held at 0, 0 instead.
TEST(UserDisplay, PanelPullsBottomAndRightInAndKeepsLeftAndTop) {
  const RECT screen{0, 0, 1280, 800};
  const SIZE panel{294, 230};
  const struct {
    const char* what;
    POINT point;
    SIZE size;
    RECT work;
    POINT expected;
  } cases[] = {
      {"inside", {100, 100}, panel, screen, {100, 100}},
      {"near the right", {1200, 100}, panel, screen, {986, 100}},
      {"near the bottom", {100, 700}, panel, screen, {100, 570}},
      {"bottom right corner", {1200, 700}, panel, screen, {986, 570}},
      {"beyond the left and top", {-50, -20}, panel, screen, {-50, -20}},
      {"above a work area that starts lower", {100, 10}, panel, {0, 30, 1280, 800}, {100, 10}},
      {"larger than the area", {10, 10}, {1500, 900}, screen, {0, 0}},
      {"work area of a second monitor", {3000, 1000}, panel, {1280, 0, 3200, 1080}, {2906, 850}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RECT placed = PlaceUserPanel(c.point, c.size, c.work);
    EXPECT_EQ(placed.left, c.expected.x);
    EXPECT_EQ(placed.top, c.expected.y);
    // Only the position may change; the panel keeps its full size even when it is larger than the
    // work area.
    EXPECT_EQ(placed.right - placed.left, c.size.cx);
    EXPECT_EQ(placed.bottom - placed.top, c.size.cy);
  }
}

}  // namespace
