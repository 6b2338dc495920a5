/*
 * Recognises the spoken-language lists by control name and stores a changed selection.
 */
#include "app/LanguageChoice.h"

#include "common/Config.h"

bool IsLanguageCombo(const std::wstring& controlName) {
  return controlName == L"comboLangAudio" || controlName == L"comboLangVideo" ||
         controlName == L"comboLangRecord";
}

bool ApplyLanguageChoice(int selection) {
  // A negative index, meaning nothing selected, is never stored.
  if (selection < 0 || selection == g_config.AudioLang.load()) return false;
  g_config.AudioLang = selection;
  g_config.WriteInt(L"General", L"AudioLang", selection);
  return true;
}
