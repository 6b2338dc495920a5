/*
 * Reads a message's caption and text from the language file, with a fallback for a missing text.
 */
#include "app/LangMessage.h"

#include "common/LangData.h"

namespace {
constexpr size_t kMessageCapacity = 260;  // characters, terminator included
}

LangMessageTexts LoadLangMessageTexts(const std::wstring& key, const std::wstring& fallback) {
  const std::wstring file = GetLangFilePath();
  LangMessageTexts texts;
  texts.caption = LookupLangString(L"Message", L"Title", L"", file, kMessageCapacity);
  texts.text = LookupLangString(L"Message", key, L"", file, kMessageCapacity);
  // The fallback is cut to 259 characters, leaving room for the terminator.
  if (texts.text.empty() && !fallback.empty())
    texts.text = fallback.substr(0, kMessageCapacity - 1);
  return texts;
}
