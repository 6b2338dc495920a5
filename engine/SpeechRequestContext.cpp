/*
 * Builds a request context from an identity kept for the whole process, which is set beforehand,
 * plus a key and version read at load time.
 */
#include "engine/SpeechRequestContext.h"

#include <mutex>

#include "common/LangData.h"
#include "common/Version.h"
#include "online/SavedAccount.h"
#include "platform/text.h"

namespace {

std::mutex g_identityLock;
SpeechRequestContext g_identity;  // only adId, partnerId and machineId are used

}  // namespace

void SetSpeechRequestIdentity(const std::string& adId, const std::string& partnerId,
                              const std::string& machineId) {
  std::lock_guard<std::mutex> lock(g_identityLock);
  g_identity.adId = adId;
  g_identity.partnerId = partnerId;
  g_identity.machineId = machineId;
}

SpeechRequestContext LoadSpeechRequestContext() {
  SpeechRequestContext context;
  {
    std::lock_guard<std::mutex> lock(g_identityLock);
    // Copied under the lock so that the three identity texts come from one call of
    // SetSpeechRequestIdentity; later changes do not reach this copy.
    context = g_identity;
  }
  context.signingKey = GetLangBase64Value(L"SK2");
  context.version = text::ToUtf8(GetAppVersion());
  return context;
}

std::string CurrentAccountNameForRequests() { return text::ToUtf8(g_accountName.Get()); }
