#pragma once
// The spoken-language lists of the audio, video and record pages share the setting AudioLang.
#include <string>

// True for "comboLangAudio", "comboLangVideo" and "comboLangRecord".
bool IsLanguageCombo(const std::wstring& controlName);
// A list's new selection: when it differs from g_config's AudioLang, AudioLang takes it and
// "config.ini" gets it at once. True when the setting changed.
bool ApplyLanguageChoice(int selection);
