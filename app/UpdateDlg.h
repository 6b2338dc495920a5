#pragma once
// The modal window that offers a newer version (layout "dlg_update.xml"): the installed version
// and the change log of the newer versions; "Update" downloads the installer with a progress
// bar. The download runs on its own thread, sharing only a SetupDownloadState with the window,
// so it may outlive the window.
#include <memory>
#include <string>
#include <thread>

#include "online/SetupDownload.h"
#include "platform/ui/WindowImplBase.h"

class CUpdateDlg : public WindowImplBase {
 public:
  CUpdateDlg();
  ~CUpdateDlg() override;

  LPCTSTR GetWindowClassName() const override { return L"QelATConvertDialogClass"; }
  UINT GetClassStyle() const override { return 0x80B; }
  void OnFinalMessage(HWND hwnd) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnClick(TNotifyUI& msg) override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override { return L"dlg_update.xml"; }
  void Notify(TNotifyUI& msg) override;

  void InitControls();
  // Shows the download state, shrinks the window and starts the download thread.
  void StartDownload();
  // Stops a running download under the wait cursor (waiting for it at most waitMs), then
  // closes the window.
  void CancelDownload(int waitMs = 30000);
  bool IsDownloading() const { return m_thread.joinable(); }

  std::wstring changelog;
  bool downloadDone = false;

 private:
  void EndThread(int waitMs);

  std::shared_ptr<SetupDownloadState> m_state;
  std::thread m_thread;
};

// Runs the update window over the owner; true when the installer was downloaded.
bool ShowUpdateDialog(HWND owner);
