/*
 * Translates the controls' brace markup into Pango markup in a single pass, collecting the plain
 * text and the images alongside. Ordinary characters gather in a pending string that is escaped
 * and written out when a span opens or closes, an image or gap comes, or the input ends. A stack
 * of closing tags keeps the spans properly nested even when the input is not.
 */
#include "platform/ui/TextMarkup.h"

#include <algorithm>
#include <cwctype>

#include "platform/text.h"

std::string EscapePango(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    switch (c) {
      case L'&':
        out += "&amp;";
        break;
      case L'<':
        out += "&lt;";
        break;
      case L'>':
        out += "&gt;";
        break;
      case L'\'':
        out += "&apos;";
        break;
      case L'"':
        out += "&quot;";
        break;
      default:
        out += text::ToUtf8(std::wstring(1, c));
    }
  }
  return out;
}

std::wstring EscapeTextMarkup(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    // Doubling the opening brace is enough, as a lone '}' is plain text to the converter: "a{b}"
    // becomes "a{{b}".
    if (c == L'{') out += L'{';
    out += c;
  }
  return out;
}

namespace {

bool IsHexColour(const std::wstring& s) {
  // Seven characters are '#' with six digits; nine add two more digits, which the caller cuts off.
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != L'#') return false;
  for (size_t i = 1; i < s.size(); ++i)
    if (!iswxdigit(s[i])) return false;
  return true;
}

}  // namespace

ConvertedMarkup ConvertTextMarkup(const std::wstring& text,
                                  const std::function<std::string(int)>& fontSpec) {
  ConvertedMarkup out;
  std::vector<std::string> open;  // closing tags of the spans opened so far
  std::wstring pendingText;
  int gap = 0;
  auto flushText = [&] {
    // Returning before the reset lets a gap survive tags that have no text between them.
    if (pendingText.empty()) return;
    out.pango += EscapePango(pendingText);
    out.plain += pendingText;
    pendingText.clear();
    gap = 0;
  };
  auto openSpan = [&](const std::string& tag, const std::string& close) {
    flushText();
    out.pango += tag;
    open.push_back(close);
  };
  auto closeSpan = [&] {
    flushText();
    // The innermost span is closed whatever name the tag gives, and a closing tag with nothing
    // open is dropped. So "{b}{i}x{/b}" writes "<b><i>x</i>", and the end of the input adds
    // "</b>".
    if (!open.empty()) {
      out.pango += open.back();
      open.pop_back();
    }
  };

  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c != L'{') {
      pendingText += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == L'{') {
      pendingText += L'{';
      ++i;
      continue;
    }
    size_t end = text.find(L'}', i);
    // A brace that is never closed makes the rest of the input literal text.
    if (end == std::wstring::npos) {
      pendingText += text.substr(i);
      break;
    }
    std::wstring tag = text.substr(i + 1, end - i - 1);
    std::wstring name = tag.substr(0, tag.find(L' '));
    std::wstring arg;
    if (tag.size() > name.size()) {
      arg = tag.substr(name.size() + 1);
      size_t b = arg.find_first_not_of(L' ');
      arg = b == std::wstring::npos ? L"" : arg.substr(b);
    }
    bool known = true;
    if (name == L"b")
      openSpan("<b>", "</b>");
    else if (name == L"u")
      openSpan("<u>", "</u>");
    else if (name == L"s")
      openSpan("<s>", "</s>");
    else if (name == L"i" && arg.empty())
      openSpan("<i>", "</i>");
    else if (name == L"i") {
      flushText();
      out.images.push_back({arg, gap});
      gap = 0;
    } else if (name == L"f") {
      std::string spec = fontSpec ? fontSpec(int(wcstol(arg.c_str(), nullptr, 10))) : "";
      // An unknown font still opens a plain span, so that its {/f} does not close the span around
      // it.
      if (spec.empty())
        openSpan("<span>", "</span>");
      else
        openSpan("<span font_desc=\"" + EscapePango(text::FromUtf8(spec)) + "\">", "</span>");
    } else if (name == L"c") {
      openSpan(IsHexColour(arg) ? "<span foreground=\"" + text::ToUtf8(arg.substr(0, 7)) + "\">"
                                : "<span>",
               "</span>");
    } else if (name == L"a") {
      openSpan("<span foreground=\"#1a73e8\" underline=\"single\">", "</span>");
    } else if (name == L"n" || name == L"p") {
      // A new line counts as text, so it also ends a gap.
      pendingText += L'\n';
    } else if (name == L"x") {
      flushText();
      // Gaps add up and negative ones count as 0: "{x 4}{x 6}{i a.png}" gives the image a
      // gapBefore of 10.
      gap += std::max(0, int(wcstol(arg.c_str(), nullptr, 10)));
    } else if (name.size() >= 2 && name[0] == L'/') {
      closeSpan();
    } else {
      known = false;
    }
    if (!known) pendingText += text.substr(i, end - i + 1);
    i = end;
  }
  flushText();
  while (!open.empty()) {
    out.pango += open.back();
    open.pop_back();
  }
  out.trailingGap = gap;
  return out;
}
