#include "online/SavedAccount.h"

#include <mutex>

#include "common/AppEnv.h"
#include "platform/registry.h"

namespace {

std::mutex& AccountMutex() {
  static std::mutex m;
  return m;
}

// Held across a whole save, clear or load, so the registry values change in the same order as
// the globals (readers only take AccountMutex and never wait for the registry).
std::mutex& ChangeMutex() {
  static std::mutex m;
  return m;
}

SavedAccount& Account() {
  static SavedAccount account;
  return account;
}

std::wstring ReadText(const wchar_t* name, size_t maxChars) {
  std::wstring value;
  if (!RegGetString(RegRoot::CurrentUser, kProgramRegistryKey, name, value)) return std::wstring();
  // A stored text ends at its first NUL, as a zeroed reader buffer would see it.
  value = value.substr(0, value.find(L'\0'));
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

// Joins the start-up sequence as soon as this part of the program is linked in.
[[maybe_unused]] const bool registered = [] {
  AddAppEnvironmentLoader(&LoadSavedAccount);
  return true;
}();

}  // namespace

template <class T>
T SavedAccountField<T>::Get() const {
  std::lock_guard<std::mutex> lock(AccountMutex());
  return Account().*member_;
}

template <class T>
void SavedAccountField<T>::Set(const T& value) {
  std::lock_guard<std::mutex> lock(AccountMutex());
  Account().*member_ = value;
}

template class SavedAccountField<std::wstring>;
template class SavedAccountField<int32_t>;

SavedAccountField<std::wstring> g_accountName(&SavedAccount::accountName);
SavedAccountField<std::wstring> g_nickName(&SavedAccount::nickName);
SavedAccountField<std::wstring> g_headImage(&SavedAccount::headImage);
SavedAccountField<int32_t> g_loginType(&SavedAccount::loginType);

SavedAccount GetSavedAccount() {
  std::lock_guard<std::mutex> lock(AccountMutex());
  return Account();
}

void SetSavedAccount(const SavedAccount& account) {
  std::lock_guard<std::mutex> lock(AccountMutex());
  Account() = account;
}

void LoadSavedAccount() {
  std::lock_guard<std::mutex> change(ChangeMutex());
  SavedAccount loaded;
  uint32_t loginType = 0;
  if (RegGetDword(RegRoot::CurrentUser, kProgramRegistryKey, L"LoginType", loginType)) {
    loaded.loginType = static_cast<int32_t>(loginType);
  }
  std::wstring account = ReadText(L"Account", 259);
  std::wstring nick = ReadText(L"NickName", 259);
  if (!account.empty() && !nick.empty()) {
    loaded.accountName = account;
    loaded.nickName = nick;
    loaded.headImage = ReadText(L"HeadImage", 1023);
  }
  SetSavedAccount(loaded);
}

void SaveAccount(const wchar_t* accountName, const wchar_t* nickName, int32_t loginType,
                 const wchar_t* headImage) {
  std::lock_guard<std::mutex> change(ChangeMutex());
  SavedAccount now;
  bool dropHead = false;
  {
    std::lock_guard<std::mutex> lock(AccountMutex());
    SavedAccount& a = Account();
    // The picture belongs to the account signed in before: another one never shows it.
    dropHead = accountName && a.accountName != accountName && !(headImage && *headImage);
    if (accountName) a.accountName = accountName;
    if (nickName) a.nickName = nickName;
    if (headImage) a.headImage = headImage;
    if (dropHead) a.headImage.clear();
    a.loginType = loginType;
    now = a;
  }
  // One write: a crash never leaves one account's name beside another's nickname or picture.
  std::vector<RegValueChange> changes = {
      RegValueChange::String(L"Account", now.accountName),
      RegValueChange::String(L"NickName", now.nickName),
      RegValueChange::Dword(L"LoginType", static_cast<uint32_t>(now.loginType))};
  if (headImage && *headImage)
    changes.push_back(RegValueChange::String(L"HeadImage", now.headImage));
  else if (dropHead)
    changes.push_back(RegValueChange::Delete(L"HeadImage"));
  RegSetValues(RegRoot::CurrentUser, kProgramRegistryKey, changes);
}

void ClearSavedAccount() {
  std::lock_guard<std::mutex> change(ChangeMutex());
  SetSavedAccount(SavedAccount{});
  std::vector<RegValueChange> changes;
  for (const wchar_t* name : {L"Account", L"NickName", L"LoginType", L"HeadImage"})
    changes.push_back(RegValueChange::Delete(name));
  RegSetValues(RegRoot::CurrentUser, kProgramRegistryKey, changes);
}
