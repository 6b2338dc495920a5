/*
 * Checks the printf-like formatters by comparing finished texts with expected ones. FormatW and
 * FormatA go through a format conversion by conversion and leave one that doesn't fit its argument
 * as written, while FormatLangW accepts or rejects the text as a whole. The rows call the
 * formatter while their table is being built, so every result exists before the first comparison.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Short conversions cut the argument down: 70000 - 65536 = 4464 for %hd, 300 - 256 = 44 for %hhd.
// 2.25 is an exact tie and rounds to the even 2.2; 2.55 is stored slightly below its decimal
// value, hence 2.5.
TEST(Format, NumbersFollowPrintf) {
  struct Case {
    std::wstring got, expected;
  } cases[] = {
      {FormatW(L"%d|%i|%u", -5, 7, 3u), L"-5|7|3"},
      {FormatW(L"%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), L"   42|42   |00042|+42| 42"},
      {FormatW(L"%x|%X|%#x|%o|%08X", 255, 255, 255, 8, 0xBEEFu), L"ff|FF|0xff|10|0000BEEF"},
      {FormatW(L"%u|%x", -1, -1), L"4294967295|ffffffff"},  // the argument's own width
      {FormatW(L"%lld|%I64d|%I64u|%llx", INT64_MIN, int64_t{1} << 40, UINT64_MAX, int64_t{-1}),
       L"-9223372036854775808|1099511627776|18446744073709551615|ffffffffffffffff"},
      {FormatW(L"%ld|%lu|%zu|%Id", 123456789012L, 5ul, size_t{9}, 4), L"123456789012|5|9|4"},
      {FormatW(L"%hd|%hu|%hhd", 70000, -1, 300), L"4464|65535|44"},
      {FormatW(L"%d|%d", true, uint8_t{200}), L"1|200"},
      {FormatW(L"%f|%.2f|%8.3f|%e|%g|%G", 1.5, 3.14159, 2.0, 12345.678, 0.0001, 1e20),
       L"1.500000|3.14|   2.000|1.234568e+04|0.0001|1E+20"},
      {FormatW(L"%.1f", 2.25f), L"2.2"},
      {FormatW(L"%*d|%-*d|%.*f", 4, 7, 3, 7, 1, 2.55), L"   7|7  |2.5"},
      {FormatW(L"100%%"), L"100%"},
      {FormatW(L"%02d:%02d:%02d,%03d", 1, 2, 3, 5), L"01:02:03,005"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, TextsAndCharacters) {
  const std::wstring wide = L"\u4e2d\u6587";
  const std::string narrow = "caf\xC3\xA9";
  // A typed variable, because a bare nullptr would not reach the formatter as a wide text pointer.
  const wchar_t* nullWide = nullptr;
  struct Case {
    std::wstring got, expected;
  } cases[] = {
      {FormatW(L"[%s]", wide), L"[\u4e2d\u6587]"},  // %s is wide in a wide format
      {FormatW(L"[%s|%S|%hs|%ls]", L"a", narrow, "b", wide), L"[a|caf\u00e9|b|\u4e2d\u6587]"},
      {FormatW(L"[%5s|%-5s|%.2s]", L"ab", L"ab", L"abcdef"), L"[   ab|ab   |ab]"},
      {FormatW(L"[%4s]", wide), L"[  \u4e2d\u6587]"},  // widths count characters
      {FormatW(L"[%s]", nullWide), L"[(null)]"},
      {FormatW(L"[%c%c%C%3c]", L'x', 0x4e2d, 'y', L'z'), L"[x\u4e2dy  z]"},
      {FormatW(L"%s=%d", std::wstring_view(L"k"), 1), L"k=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(FormatA("%s is %d%%, %s", "load", 50, std::wstring(L"\u00e9")),
            "load is 50%, \xC3\xA9");
  // Pointers print as 16 uppercase hex digits without 0x, unlike glibc's printf.
  EXPECT_EQ(FormatW(L"%p", reinterpret_cast<void*>(0xABC)), L"0000000000000ABC");
}

// A mismatched conversion uses up its argument, so "ok" still meets %s in the first row; %n uses
// none, so 5 goes to %d. In "50% off %" the "% o" reads as a conversion with a space flag and
// stays because no argument is left.
TEST(Format, ProgramFormatMismatchesShowTheConversionAndGoOn) {
  struct Case {
    std::wstring got, expected;
  } cases[] = {
      {FormatW(L"%d and %s", L"text", L"ok"), L"%d and ok"},  // wrong kind: shown, argument used up
      {FormatW(L"%s %d"), L"%s %d"},                          // missing arguments
      {FormatW(L"%n%d", 5), L"%n5"},                          // %n is never a conversion
      {FormatW(L"50% off %"), L"50% off %"},
      {FormatW(L"%f", 3), L"%f"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// One bad conversion keeps the entire text as it is: the lone % at the end of "%d%% done %" also
// leaves %d unfilled and %% undoubled. The star in %*d needs a number, so a text there counts as a
// mismatch too.
TEST(Format, LanguageTextsAreCheckedAgainstTheArguments) {
  struct Case {
    std::wstring got, expected;
  } cases[] = {
      // Matching texts are formatted.
      {FormatLangW(L"Converted %d of %d files", 2, 5), L"Converted 2 of 5 files"},
      {FormatLangW(L"File \"%s\" is too large (%.1f MB)", L"a.mp3", 250.0),
       L"File \"a.mp3\" is too large (250.0 MB)"},
      {FormatLangW(L"No conversion here", 1),
       L"No conversion here"},  // extra arguments are ignored
      {FormatLangW(L"Done: 100%%", 1), L"Done: 100%"},
      // A text whose conversions don't match is shown literally, never formatted.
      {FormatLangW(L"File %s has %d words", 3, L"x"), L"File %s has %d words"},
      {FormatLangW(L"%s and %s", L"one"), L"%s and %s"},
      {FormatLangW(L"Write %n here", 1), L"Write %n here"},
      {FormatLangW(L"%d%% done %", 5), L"%d%% done %"},
      {FormatLangW(L"Value %f", 5), L"Value %f"},
      {FormatLangW(L"100% sure"), L"100% sure"},  // "% s" would take a text
      {FormatLangW(L"%*d", L"w", 3), L"%*d"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

enum class Color { Red = 2 };

TEST(Format, EnumsAndHugeWidthsAreSafe) {
  EXPECT_EQ(FormatW(L"%d", Color::Red), L"2");
  // 99999 spaces and the digit: the cap applies to the width.
  EXPECT_EQ(FormatW(L"%999999999d", 1).size(), 100000u);  // widths are capped, never overrun
  EXPECT_EQ(FormatW(nullptr, 1), L"");
}

}  // namespace
