/*
 * Checks how text markup turns into Pango markup, plain text and a list of images, with fonts
 * looked up through a callback. Text from outside must pass through EscapeTextMarkup before it is
 * joined to markup, or its braces would act as tags.
 */
#include "platform/ui/TextMarkup.h"

#include <gtest/gtest.h>

namespace {
// Only id 5 has a font; other ids give an empty description.
std::string Font(int id) { return id == 5 ? "Sans 14px" : ""; }
}  // namespace

TEST(TextMarkup, NicknameMarkupBecomesPangoWithTrailingImage) {
  auto m = ConvertTextMarkup(L"{f 5}Lee{/f}{x 6}{i images/arrow.png}", Font);
  EXPECT_EQ(m.pango, "<span font_desc=\"Sans 14px\">Lee</span>");
  EXPECT_EQ(m.plain, L"Lee");
  ASSERT_EQ(m.images.size(), 1u);
  EXPECT_EQ(m.images[0].file, L"images/arrow.png");
  // The 6 comes from {x 6}, which leaves no trace in either text.
  EXPECT_EQ(m.images[0].gapBefore, 6);
}

TEST(TextMarkup, OutsideTextCannotInjectTagsOrPango) {
  struct Case {
    std::wstring in;
    std::string pango;
  } cases[] = {
      {L"{b}bold{/b} & <i>", "<b>bold</b> &amp; &lt;i&gt;"},
      {L"{c #FF0000}red{/c}{n}next", "<span foreground=\"#FF0000\">red</span>\nnext"},
      {L"{c red\"><b>}x{/c}", "<span>x</span>"},  // a colour that is not #RRGGBB is dropped
      {L"{unknown} {b}unclosed", "{unknown} <b>unclosed</b>"},
      {L"{{b}} literal", "{b}} literal"},
  };
  for (auto& c : cases) EXPECT_EQ(ConvertTextMarkup(c.in, Font).pango, c.pango);

  std::wstring nickname = L"{b}Evil{/b}<span>";
  auto m = ConvertTextMarkup(L"{f 5}" + EscapeTextMarkup(nickname) + L"{/f}", Font);
  EXPECT_EQ(m.plain, nickname);
  EXPECT_EQ(m.pango, "<span font_desc=\"Sans 14px\">{b}Evil{/b}&lt;span&gt;</span>");
}
