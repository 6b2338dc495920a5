#pragma once
// The toolbox pop-up under the main window's "btnToolbox": its look and its list come from
// "toolbox.dat" (a resource archive refreshed daily from the toolbox host). Each list item's
// user data says what its "button" does: open a web page ("url"), start the installed tool
// ("regedit" names the key whose "Path" is its folder, "exe" its program), or download the
// tool's installer ("installer", with "setupcommond" as its parameters) with a progress bar in
// the item, check its signature and run it.
//
// While the pop-up is built its archive is the UI library's resource archive; the one before
// (the main skin) comes back when the pop-up is first hidden or destroyed.
//
// Install threads share only a ToolboxInstallLink with the window: destroying the window stops
// their downloads and ends their wait for an installer (which keeps running) without them
// touching the window afterwards.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/DownLoad.h"
#include "platform/ui/UIlib.h"

class ResourceArchive;

class ToolboxInstallLink : public IDownLoadCallBack {
 public:
  std::atomic<HWND> window{nullptr};  // the pop-up; null once it is gone
  std::atomic<bool> stopDownloads{false};
  std::atomic<bool> stopEvent{false};  // ends the waits for installers

  // Posts to the pop-up while it exists; lParam is the item index.
  void Post(UINT msg, WPARAM wParam, uintptr_t index) const;

  int OnHttpStatus(int status, uintptr_t context) override;
  int OnContentLength(const std::wstring& urlPath, uint64_t total, uintptr_t context) override;
  int OnProgress(bool failed, int reserved, uint64_t done, uint64_t total,
                 uintptr_t context) override;
  int OnComplete(uintptr_t context) override;
};

struct ToolThreadArgs {
  std::wstring url;
  std::vector<std::string> arguments;
  int index = -1;
  std::shared_ptr<ToolboxInstallLink> link;
  std::shared_ptr<std::atomic<bool>> finished;
};

// Downloads the installer and its signature into ToolboxInstallerFolder(), starts it after the
// signature check and waits for it (or the link's stop); frees the arguments. Every outcome
// ends with WM_INSTALL_FINISHED or WM_INSTALL_FAILED.
void ToolInstallThread(ToolThreadArgs* args);

class CToolbox : public CWindowWnd, public INotifyUI, public IDownLoadCallBack {
 public:
  CToolbox();
  ~CToolbox() override;

  LPCTSTR GetWindowClassName() const override { return L"QMTToolbox"; }
  CPaintManagerUI* GetPaintManager() override { return &paintManager; }
  void Notify(TNotifyUI& msg) override;

  // Forwarded to the link the install threads share.
  int OnHttpStatus(int status, uintptr_t context) override;
  int OnContentLength(const std::wstring& urlPath, uint64_t total, uintptr_t context) override;
  int OnProgress(bool failed, int reserved, uint64_t done, uint64_t total,
                 uintptr_t context) override;
  int OnComplete(uintptr_t context) override;

  // Starts the daily refresh of "toolbox.dat" unless it already ran today.
  void CheckForUpdate(const std::wstring& code, HWND notifyWnd, UINT message);
  // Shows the pop-up with its top-left corner at the screen point (creating it on first use
  // from "toolbox.dat"; nothing when the file is missing or unreadable).
  void Show(CControlUI* anchor, int x, int y);
  void CreatePopup(CControlUI* anchor, int x, int y);
  void AdjustPosition();
  void RefreshItems();
  void OnItemClick(TNotifyUI& msg);
  void StartInstall(const std::wstring& url, const std::wstring& commandLine, CControlUI* item);

  CListUI* GetList() const { return list; }
  bool IsInstallRunning(int index) const;
  // Waits up to ms for the refresh thread; true when none runs afterwards.
  bool WaitForRefresh(int ms);

  // How clicks reach the desktop (tests replace them): a web address, and a program started
  // from an argument list.
  std::function<bool(const std::string& uri)> openUri;
  std::function<bool(const std::vector<std::string>& argv)> startProgram;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}

 private:
  struct InstallThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  bool ReadArchiveFile();
  LRESULT OnCreate();
  void OnDestroy();
  void RestoreArchiveAndHide();
  void RestoreArchive();
  void PreloadImages(const MarkupNode& node);
  void OnItemMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void EndRefreshThread(int waitMs);

  std::shared_ptr<ToolboxInstallLink> link;
  std::wstring captionOpen, captionGet, captionLearn, captionInstalling;
  CPaintManagerUI paintManager;
  CControlUI* anchor = nullptr;
  CListUI* list = nullptr;
  int posX = 0, posY = 0;
  HWND ownerTop = nullptr;
  std::thread listThread;
  std::shared_ptr<std::atomic<bool>> listThreadFinished;
  std::shared_ptr<std::atomic<bool>> refreshStop = std::make_shared<std::atomic<bool>>(false);
  std::string archiveData;
  std::map<int, InstallThread> installThreads;
  std::shared_ptr<ResourceArchive> savedArchive;
  bool archiveSwapped = false;
};
