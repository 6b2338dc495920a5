#include "app/SpeechIdentity.h"

#include <string>

#include "app/OemConfig.h"
#include "engine/SpeechRequestContext.h"
#include "online/SavedAccount.h"
#include "online/Update.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

std::wstring ProgramValue(const wchar_t* name) {
  std::wstring value;
  if (!RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, name, value)) return {};
  return value.substr(0, value.find(L'\0'));
}

}  // namespace

void SetUpSpeechIdentity() {
  // The machine id the update object settled when the program started (also when storing it
  // failed); one of another length is not sent.
  std::wstring machineId = g_update.uid;
  if (machineId.size() != 16) machineId.clear();
  SetSpeechRequestIdentity(text::ToUtf8(ProgramValue(L"AdId")), text::ToUtf8(g_oemConfig.Id),
                           text::ToUtf8(machineId));
}
