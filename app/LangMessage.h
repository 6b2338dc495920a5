#pragma once
// The caption and text of a language message: the "Message" stream's "Title" and the key's
// text, each at most 259 characters. A key without text takes the fallback (when one is given);
// a missing "Title" gives an empty caption, which the box shows as its own default caption.
#include <string>

#include "platform/format.h"

struct LangMessageTexts {
  std::wstring caption;
  std::wstring text;
};

LangMessageTexts LoadLangMessageTexts(const std::wstring& key, const std::wstring& fallback = {});

// The same with the text used as a printf format for one argument (a number or a text). A text
// whose conversions do not fit the argument is shown as it stands.
template <class Arg>
LangMessageTexts FormatLangMessageTexts(const std::wstring& key, const Arg& arg,
                                        const std::wstring& fallback = {}) {
  LangMessageTexts texts = LoadLangMessageTexts(key, fallback);
  texts.text = FormatLangW(texts.text, arg);
  return texts;
}
