#pragma once
// The text markup of text controls, turned into Pango markup:
//   {b}..{/b} bold   {i}..{/i} italic   {u}..{/u} underline   {s}..{/s} strike
//   {f N}..{/f} font N of the window   {c #RRGGBB}..{/c} colour   {a URL}..{/a} link
//   {n} or {p} new line   {x N} gap of N pixels   {i PATH} image   {{ a literal '{'
// Everything else is text and is escaped for Pango. Text that comes from outside (names,
// server replies) goes through EscapeTextMarkup before it is put into markup.
#include <functional>
#include <string>
#include <vector>

struct MarkupImage {
  std::wstring file;
  int gapBefore = 0;  // pixels of {x N} gaps written since the text before it
};

struct ConvertedMarkup {
  std::string pango;                // UTF-8 Pango markup
  std::wstring plain;               // the visible text without tags
  std::vector<MarkupImage> images;  // drawn after the text, in order
  int trailingGap = 0;
};

// fontSpec(id) gives a Pango font description for a font id ("" when unknown).
ConvertedMarkup ConvertTextMarkup(const std::wstring& text,
                                  const std::function<std::string(int)>& fontSpec);
std::wstring EscapeTextMarkup(const std::wstring& text);
std::string EscapePango(const std::wstring& text);
