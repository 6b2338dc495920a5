/*
 * Checks the parser for skin image descriptions, which are either a bare path or a run of
 * name='value' attributes, and the parser for rectangles. An absent source leaves its optional
 * rectangle unset, while a string that cannot be split into attributes gives an empty result.
 */
#include "platform/ui/ImageString.h"

#include <gtest/gtest.h>

TEST(ImageString, ParsesPathsAndQuotedAttributes) {
  ImageString plain = ParseImageString(L"images/arrow.png");
  EXPECT_EQ(plain.file, L"images/arrow.png");
  EXPECT_FALSE(plain.source);

  ImageString full =
      ParseImageString(L"file='../default/button/scroll.png' source='12,0,24,20' corner='2,6,2,6'");
  EXPECT_EQ(full.file, L"../default/button/scroll.png");
  ASSERT_TRUE(full.source);
  EXPECT_EQ(*full.source, (RECT{12, 0, 24, 20}));
  EXPECT_EQ(full.corner, (RECT{2, 6, 2, 6}));

  // Blanks around '=' as the animation strings write them, and a dest rectangle.
  ImageString spaced =
      ParseImageString(L"file = '../default/gif/audio_scan.png' source = '160,0,320,60'");
  EXPECT_EQ(spaced.file, L"../default/gif/audio_scan.png");
  EXPECT_EQ(*spaced.source, (RECT{160, 0, 320, 60}));
  ImageString dest =
      ParseImageString(L"file='images/frame_btn_login.png' dest='8,13,24,29' source='32,0,48,16'");
  EXPECT_EQ(*dest.dest, (RECT{8, 13, 24, 29}));

  ImageString head =
      ParseImageString(L"file='/home/u/.local/share/QelATConvert/head.png' restype='fullpath'");
  EXPECT_TRUE(head.fullPath);
}

TEST(ImageString, RejectsBrokenInput) {
  // The missing closing quote voids the whole string, unlike a bad rectangle, which costs only
  // that attribute.
  EXPECT_TRUE(ParseImageString(L"file='unterminated").empty());
  EXPECT_TRUE(ParseImageString(L"").empty());
  ImageString badRect = ParseImageString(L"file='a.png' source='1,2,x,4'");
  EXPECT_EQ(badRect.file, L"a.png");
  EXPECT_FALSE(badRect.source);  // a bad rectangle is ignored, not half-read
  RECT rc;
  EXPECT_FALSE(ParseRect(L"1,2,3", rc));
  EXPECT_FALSE(ParseRect(L"1,2,3,4,5", rc));
  // Exactly four numbers are wanted; blanks around them and a minus sign are accepted.
  EXPECT_TRUE(ParseRect(L" -1, 2 ,3,4 ", rc));
  EXPECT_EQ(rc, (RECT{-1, 2, 3, 4}));
}
