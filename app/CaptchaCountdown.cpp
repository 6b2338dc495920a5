#include "app/CaptchaCountdown.h"

#include "common/LangData.h"
#include "platform/format.h"

std::wstring CCaptchaCountdown::Tick(bool& finished) {
  // "CpatchaValidTime" is a format for one number: anything else prints as it stands.
  std::wstring text = FormatLangW(GetLangText(L"CpatchaValidTime"), m_left);
  if (m_left > 0) --m_left;
  finished = m_left == 0;
  if (finished) text = GetLangText(L"SendCpatchaAgain");
  return text;
}
