#pragma once
// The check of the saved account with the account server. One road serves both callers: the
// refresh after start-up or a store sign-in (the window learns of the result by a message) and
// the refresh before a run or a recording (the window waits for it, still painting and
// answering). The network wait always happens on the refresh thread and is bounded by
// kRefreshLimitMs; the window acts on the result on its own thread, and only while the saved
// account is still the one the check began for.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/WorkerThread.h"
#include "online/SavedAccount.h"

// How long one check may take, fallbacks included, before it counts as a lost network.
inline constexpr int kRefreshLimitMs = 20000;

struct RefreshOutcome {
  bool ok = false;
  std::wstring errInfo;  // a language key, as the account client reports it
  std::wstring errMsg;   // the server's own text
};

enum class RefreshAction {
  KeepAccount,      // the server knows the account
  SignOutSilently,  // "SignErr", "UserNotExist"
  ForceLogout,      // the "ForceLogout" box, then sign out
  ShowError,        // the box of errInfo (errMsg when the language data lacks it); account kept
};

RefreshAction DecideRefreshAction(const RefreshOutcome& outcome);

// Whether a result for `startedFor` may still act while `now` is saved.
bool IsSameAccount(const SavedAccount& startedFor, const SavedAccount& now);

// The account server's verdict on the account within limitMs, or until cancel is set; a check
// cut short comes back as "ErrNetworkLost".
RefreshOutcome CheckAccountWithServer(const SavedAccount& account, int limitMs,
                                      const std::atomic<bool>& cancel);

class CUserRefresh {
 public:
  using Check = std::function<RefreshOutcome(const SavedAccount&, const std::atomic<bool>& cancel)>;
  struct Result {
    SavedAccount account;  // the account the check began for
    bool postResult = false;
    RefreshOutcome outcome;
  };

  // check: null checks with the account server within kRefreshLimitMs.
  explicit CUserRefresh(Check check = nullptr);
  // Cancels a check still running and joins its thread.
  ~CUserRefresh();
  CUserRefresh(const CUserRefresh&) = delete;
  CUserRefresh& operator=(const CUserRefresh&) = delete;

  // Starts a check of the account on the refresh thread; `finished` runs on that thread once
  // the result is stored (the window posts itself a message there). False while one runs.
  bool Start(const SavedAccount& account, bool postResult, std::function<void()> finished);
  // The check has not yet ended (its result may be stored a moment before this turns false).
  bool IsRunning() const { return m_thread.IsRunning(); }
  // The stored result, once; joins the ended thread. Nothing while none is stored.
  std::optional<Result> TakeResult();
  // Ends a running check early: its network wait stops and it reports "ErrNetworkLost".
  void Cancel() { m_cancel = true; }
  // Waits up to ms milliseconds (negative: no limit) for the thread; true when none runs.
  bool Wait(int ms) { return m_thread.Wait(ms); }

 private:
  Check m_check;
  CWorkerThread m_thread;
  std::atomic<bool> m_cancel{false};
  std::mutex m_mutex;
  std::optional<Result> m_result;
};
