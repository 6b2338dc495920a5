/*
 * Holds six process-wide keys, each behind its own lock, and hands out copies, so a later Set does
 * not change a value a reader already has.
 */
#include "common/ServiceKeys.h"

#include <algorithm>

#include "common/LangData.h"

CServiceKey g_speechAppId;
CServiceKey g_speechApiKey;
CServiceKey g_speechSecretKey;
CServiceKey g_storageAccessKey;
CServiceKey g_storageSecretKey;
CServiceKey g_speechSignKey;

CServiceKey::~CServiceKey() { std::fill(m_bytes.begin(), m_bytes.end(), '\0'); }

std::string CServiceKey::Get() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bytes;
}

void CServiceKey::Set(std::string bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Zeroes the old characters first, since the assignment may release their storage without
  // clearing it.
  std::fill(m_bytes.begin(), m_bytes.end(), '\0');
  m_bytes = std::move(bytes);
}

void LoadServiceKeys() {
  const std::pair<const wchar_t*, CServiceKey*> keys[] = {
      {L"AAI", &g_speechAppId},      {L"AAK", &g_speechApiKey},     {L"ASK", &g_speechSecretKey},
      {L"YAK", &g_storageAccessKey}, {L"YSK", &g_storageSecretKey}, {L"MYSK", &g_speechSignKey}};
  for (const auto& [name, global] : keys) global->Set(GetLangBase64Value(name));
}
