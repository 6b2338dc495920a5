/*
 * Runs one account check at a time on a worker thread and hands its outcome over once through a
 * mutex-guarded slot. Start empties the slot, the thread fills it and then calls the callback, and
 * TakeResult moves the result out. The running check shares the cancel flag with the owner. The
 * free functions turn an outcome into an action and tell whether it still concerns the saved
 * account.
 */
#include "app/UserRefresh.h"

#include "common/ServiceSettings.h"
#include "online/AccountApi.h"

RefreshAction DecideRefreshAction(const RefreshOutcome& outcome) {
  if (outcome.ok) return RefreshAction::KeepAccount;
  if (outcome.errInfo == L"SignErr" || outcome.errInfo == L"UserNotExist")
    return RefreshAction::SignOutSilently;
  if (outcome.errInfo == L"ForceLogout") return RefreshAction::ForceLogout;
  return RefreshAction::ShowError;
}

bool IsSameAccount(const SavedAccount& startedFor, const SavedAccount& now) {
  return startedFor.accountName == now.accountName && startedFor.loginType == now.loginType;
}

RefreshOutcome CheckAccountWithServer(const SavedAccount& account, int limitMs,
                                      const std::atomic<bool>& cancel) {
  RefreshOutcome outcome;
  const std::wstring password = account.loginType == 1
                                    ? std::wstring()
                                    : GetServiceSetting(L"Credentials", L"AccountPassword");
  CAccountApi api;
  api.SetTimeLimit(limitMs, &cancel);
  outcome.ok = api.GetUserInfo(account.accountName, password, account.loginType, outcome.errInfo,
                               outcome.errMsg);
  // A failure without a key gets the network key, which DecideRefreshAction maps to ShowError, so
  // the account is kept.
  if (!outcome.ok && outcome.errInfo.empty()) outcome.errInfo = L"ErrNetworkLost";
  return outcome;
}

CUserRefresh::CUserRefresh(Check check) : m_check(std::move(check)) {
  if (!m_check)
    m_check = [](const SavedAccount& account, const std::atomic<bool>& cancel) {
      return CheckAccountWithServer(account, kRefreshLimitMs, cancel);
    };
}

CUserRefresh::~CUserRefresh() {
  // The flag is set before the unlimited wait so that a check watching it ends early; the thread
  // uses this object's members and must be finished before they go.
  m_cancel = true;
  m_thread.Wait(-1);
}

bool CUserRefresh::Start(const SavedAccount& account, bool postResult,
                         std::function<void()> finished) {
  if (m_thread.IsRunning()) return false;
  // Cleared only after the running test, so a refused Start cannot undo a pending Cancel.
  m_cancel = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result.reset();
  }
  return m_thread.Start([this, account, postResult, finished = std::move(finished)] {
    // The check runs outside the lock, so TakeResult never waits for the network.
    Result result{account, postResult, m_check(account, m_cancel)};
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_result = std::move(result);
    }
    if (finished) finished();
  });
}

std::optional<CUserRefresh::Result> CUserRefresh::TakeResult() {
  std::optional<Result> taken;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    taken.swap(m_result);
  }
  if (taken) m_thread.Wait(-1);  // the thread is at its end: only `finished` is left
  return taken;
}
