#pragma once
// The account the program remembers between runs: four process-wide values kept together
// behind one lock (the refresh and sign-in threads write them while the UI thread reads), and
// their registry values under the current user's "Software\QelATConvert":
//   "Account" (string), "NickName" (string), "LoginType" (DWORD), "HeadImage" (string).
#include <cstdint>
#include <string>

struct SavedAccount {
  std::wstring accountName;  // account name on the account server; empty when nobody is signed in
  std::wstring nickName;     // display name
  std::wstring headImage;    // full path of the avatar picture file, or empty
  int32_t loginType = 0;     // 0 none, 1 phone, 2 QQ, 3 WeChat, 5 store account
};

// One field of the saved account. Get and Set take the account's lock, so no reader ever sees
// a half-written value; use GetSavedAccount/SetSavedAccount to read or change several at once.
template <class T>
class SavedAccountField {
 public:
  explicit SavedAccountField(T SavedAccount::*member) : member_(member) {}
  T Get() const;
  void Set(const T& value);
  operator T() const { return Get(); }
  SavedAccountField& operator=(const T& value) {
    Set(value);
    return *this;
  }

 private:
  T SavedAccount::*member_;
};

extern SavedAccountField<std::wstring> g_accountName;
extern SavedAccountField<std::wstring> g_nickName;
extern SavedAccountField<std::wstring> g_headImage;
extern SavedAccountField<int32_t> g_loginType;

// All four at once, under the lock.
SavedAccount GetSavedAccount();
void SetSavedAccount(const SavedAccount& account);

// Start-up load from the registry: "LoginType" is taken whether or not the account is
// complete; the texts only when both "Account" and "NickName" are non-empty (each cut at 259
// characters), "HeadImage" (cut at 1023) only then and only when non-empty. Runs from
// InitAppEnvironment.
void LoadSavedAccount();

// Signs an account in: each non-null text replaces its value (a null one keeps it), the login
// type is set, and "Account", "NickName" and "LoginType" are written; "HeadImage" only when the
// head image given is non-null and non-empty. An account other than the one signed in before
// that brings no head image of its own loses the earlier one (its value and "HeadImage"), so it
// never shows another account's picture. The values are written in one replacement of the key,
// so a crash never leaves a mix of two accounts. Registry failures are ignored.
void SaveAccount(const wchar_t* accountName, const wchar_t* nickName, int32_t loginType,
                 const wchar_t* headImage);
// Signs the saved account out: empties the four values and deletes the registry values (in one
// replacement of the key).
void ClearSavedAccount();

// The registry key of the program's per-user values.
inline constexpr const wchar_t* kProgramRegistryKey = L"Software\\QelATConvert";
