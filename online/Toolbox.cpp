/*
 * Shows the toolbox list as a pop-up built from the skin archive in toolbox.dat, and installs or
 * opens the tools clicked in it. Show reads the archive and creates the window; OnCreate swaps
 * that archive in for the program's own until RestoreArchive puts the old one back. A click opens
 * a link, starts an installed program or runs ToolInstallThread, which reaches the window only
 * through messages posted by the shared ToolboxInstallLink, with the item's list index as lParam.
 * OnDestroy cuts that link before it waits for the threads. The list itself is refreshed on a
 * separate thread started by CheckForUpdate.
 */
#include "online/Toolbox.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cwctype>

#include "common/AppEnv.h"
#include "common/Log.h"
#include "common/PrivateMessages.h"
#include "common/ServiceSettings.h"
#include "common/TextUtil.h"
#include "online/InstallerLaunch.h"
#include "online/ToolboxData.h"
#include "online/ToolboxUpdate.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui/ImageString.h"
#include "platform/ui/ResourceArchive.h"
#include "platform/ui/WidgetPaint.h"

namespace {

constexpr int kInstallWaitMs = 60000;
constexpr int kRefreshWaitMs = 20000;

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && stat(text::ToPathBytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveFile(const std::wstring& path) { std::remove(text::ToPathBytes(path).c_str()); }

// Only text is lowered, so suffix must be given in lower case: "BkImage" matches L"image", but
// nothing would match L"Image".
bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (static_cast<wchar_t>(std::towlower(text[text.size() - suffix.size() + i])) != suffix[i])
      return false;
  return true;
}

// Waits until every flag is set or the time is up.
bool WaitForFlags(const std::vector<std::shared_ptr<std::atomic<bool>>>& flags, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    bool all = true;
    for (auto& flag : flags) all = all && flag->load();
    if (all) return true;
    // Tested after the flags, so a wait of 0 ms still looks at them once, and an empty list
    // succeeds at once. The limit covers all flags together, not each one.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// ---- The link the install threads share -------------------------------------------------

void ToolboxInstallLink::Post(UINT msg, WPARAM wParam, uintptr_t index) const {
  // The handle is loaded once, so the test and the post use the same value even if OnDestroy
  // clears window in between.
  if (HWND target = window.load()) ::PostMessage(target, msg, wParam, static_cast<LPARAM>(index));
}

int ToolboxInstallLink::OnHttpStatus(int status, uintptr_t context) {
  if (status != 200) Post(WM_DOWNLOAD_FAILED, 0, context);
  return 0;
}

int ToolboxInstallLink::OnContentLength(const std::wstring&, uint64_t, uintptr_t) { return 0; }

int ToolboxInstallLink::OnProgress(bool failed, int, uint64_t done, uint64_t total,
                                   uintptr_t context) {
  // The stop flag is looked at on each progress call; a stopped or failed download answers 1 and
  // posts no percent.
  if (stopDownloads.load() || failed) return 1;
  Post(WM_DOWNLOAD_PROGRESS, static_cast<WPARAM>(ItemProgressPercent(done, total)), context);
  return 0;
}

int ToolboxInstallLink::OnComplete(uintptr_t context) {
  Post(WM_DOWNLOAD_COMPLETE, 0, context);
  return 0;
}

void ToolInstallThread(ToolThreadArgs* raw) {
  // Takes ownership of the arguments. The reference to the link below is valid only while they
  // live, so they are released after the last Post.
  std::unique_ptr<ToolThreadArgs> args(raw);
  ToolboxInstallLink& link = *args->link;
  const uintptr_t index = static_cast<uintptr_t>(args->index);
  bool finished = false;
  // The name is what follows the last "/", and it is checked after unescaping, so that a separator
  // written as %2F is already a "/" when IsPlainFileName sees it.
  const size_t slash = args->url.rfind(L'/');
  const std::wstring name =
      UrlUnescape(slash == std::wstring::npos ? args->url : args->url.substr(slash + 1));
  const std::wstring folder = ToolboxInstallerFolder();
  // mkdir fails when the folder is already there, so IsFolder then decides. It creates one level
  // only; the parent has to exist. Mode 0700 keeps the folder to the current user.
  if (IsPlainFileName(name) && !folder.empty() &&
      (mkdir(text::ToPathBytes(folder).c_str(), 0700) == 0 || IsFolder(folder))) {
    const std::wstring local = folder + L"/" + name;
    CDownLoad download;
    download.context = index;
    download.callback = &link;
    download.stop = &link.stopDownloads;
    download.maxBytes = kMaxInstallerBytes;
    if (download.Download(args->url, local, kCreateAlways) != 0) {
      RemoveFile(local + L".upd");
    } else {
      // No callback is set here, so the signature's transfer does not move the item's progress
      // bar. For "tool.run" it is stored beside the installer as "tool.run.sig".
      CDownLoad signature;
      signature.stop = &link.stopDownloads;
      signature.maxBytes = kMaxSignatureBytes;
      if (signature.Download(args->url + L".sig", local + L".sig", kCreateAlways) != 0) {
        RemoveFile(local + L".sig.upd");
        WriteLog(L"toolbox installer signature download failed");
      } else {
        int end = -1;
        if (StartVerifiedInstaller(local, args->arguments, &end)) {
          // The wait also gets stopEvent, which OnDestroy sets, so that closing the window need
          // not wait for the installer to end.
          finished = process::WaitForDetachedEnd(end, &link.stopEvent);
          process::CloseDetachedEnd(end);
        }
      }
    }
  }
  // Sent on every path, including a refused name or a failed download, so the item always gets a
  // closing message while the window lives.
  link.Post(finished ? WM_INSTALL_FINISHED : WM_INSTALL_FAILED, 0, index);
  // The flag is taken out before the arguments are released and is set as the very last step:
  // whoever sees it set can join at once.
  std::shared_ptr<std::atomic<bool>> done = args->finished;
  args.reset();
  done->store(true);
}

// ---- The pop-up ------------------------------------------------------------------------

CToolbox::CToolbox() : link(std::make_shared<ToolboxInstallLink>()) {
  openUri = [](const std::string& uri) { return ShellOpenUri(uri); };
  startProgram = [](const std::vector<std::string>& argv) { return process::StartDetached(argv); };
}

CToolbox::~CToolbox() {
  // Has to happen here, while the object is whole, because WM_DESTROY is handled by this class's
  // HandleMessage and OnDestroy.
  if (m_hwnd) DestroyWindow();
  // Needed when a refresh ran without the window ever being opened; after OnDestroy both calls
  // find nothing left to do.
  EndRefreshThread(kRefreshWaitMs);
  RestoreArchive();
}

int CToolbox::OnHttpStatus(int status, uintptr_t context) {
  return link->OnHttpStatus(status, context);
}
int CToolbox::OnContentLength(const std::wstring& urlPath, uint64_t total, uintptr_t context) {
  return link->OnContentLength(urlPath, total, context);
}
int CToolbox::OnProgress(bool failed, int reserved, uint64_t done, uint64_t total,
                         uintptr_t context) {
  return link->OnProgress(failed, reserved, done, total, context);
}
int CToolbox::OnComplete(uintptr_t context) { return link->OnComplete(context); }

void CToolbox::CheckForUpdate(const std::wstring& code, HWND notifyWnd, UINT message) {
  // One refresh at a time: listThread stays joinable until WaitForRefresh joins it or
  // EndRefreshThread lets it go.
  if (!IsToolboxRefreshDue() || listThread.joinable()) return;
  refreshStop = std::make_shared<std::atomic<bool>>(false);
  auto* args = new ToolboxUpdateArgs{code, notifyWnd, message, refreshStop};
  auto finished = std::make_shared<std::atomic<bool>>(false);
  listThreadFinished = finished;
  // Captures the arguments and the flag but not this, so the thread may outlive the CToolbox when
  // EndRefreshThread detaches it.
  listThread = platform::StartThread([args, finished] {
    ToolboxUpdateThread(args);
    finished->store(true);
  });
}

// True means no refresh thread is left; false means it still runs after ms, and the call can be
// repeated.
bool CToolbox::WaitForRefresh(int ms) {
  if (!listThread.joinable()) return true;
  if (!WaitForFlags({listThreadFinished}, ms)) return false;
  listThread.join();
  return true;
}

void CToolbox::EndRefreshThread(int waitMs) {
  if (!listThread.joinable()) return;
  // Set before the wait, so the thread can end early instead of using up the time allowed.
  refreshStop->store(true);
  if (!WaitForRefresh(waitMs)) listThread.detach();  // it owns its arguments; it ends on its own
}

bool CToolbox::ReadArchiveFile() {
  // Cleared first, so a failed read leaves no earlier list behind.
  archiveData.clear();
  std::string bytes;
  if (!ReadToolboxList(GetAppDataPath(L"toolbox.dat"), bytes)) return false;
  archiveData = std::move(bytes);
  return true;
}

void CToolbox::Show(CControlUI* anchorControl, int x, int y) {
  // A hidden window is shown again with the items it already has; toolbox.dat is read only when a
  // window is created.
  if (m_hwnd) {
    if (x != posX || y != posY) {
      posX = x;
      posY = y;
      AdjustPosition();
    }
    ShowWindow(true);
    // Keeps the top owner's title bar drawn as active although the pop-up takes the focus.
    if (ownerTop) ::SendMessage(ownerTop, WM_NCACTIVATE, TRUE, 0);
  } else {
    if (!ReadArchiveFile()) return;
    CreatePopup(anchorControl, x, y);
  }
  // The button's tooltip stays down while the list is up under it.
  if (anchorControl && m_hwnd) anchorControl->SetToolTipPopup(m_hwnd);
  // Done at each showing, since an install may have ended while the list was hidden.
  RefreshItems();
}

void CToolbox::CreatePopup(CControlUI* anchorControl, int x, int y) {
  anchor = anchorControl;
  posX = x;
  posY = y;
  HWND owner = anchor && anchor->GetManager() ? anchor->GetManager()->GetPaintWindow() : nullptr;
  link = std::make_shared<ToolboxInstallLink>();  // threads of an earlier window keep theirs
  // Create runs OnCreate before it returns, so archiveData must be filled by now, and the controls
  // can be looked up only afterwards.
  if (!Create(owner, L"", WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW)) return;
  link->window = m_hwnd;
  ownerTop = m_hwnd;
  // Climbs the chain of owners to the topmost one. Without an owner ownerTop stays this window; a
  // handle with no CWindowWnd ends the climb and counts as the top.
  for (HWND h = GetOwner(); h;) {
    ownerTop = h;
    CWindowWnd* w = CWindowWnd::FromHandle(h);
    h = w ? w->GetOwner() : nullptr;
  }
  ShowWindow(true);
  if (ownerTop != m_hwnd) ::SendMessage(ownerTop, WM_NCACTIVATE, TRUE, 0);
  // A skin without a "list" leaves this null, and the methods that use the list test for it. The
  // button captions are taken from the list's user data, so the archive supplies their wording.
  list = dynamic_cast<CListUI*>(paintManager.FindControl(L"list"));
  if (!list) return;
  const std::wstring data = list->GetUserData();
  captionOpen = GetKeyValue(data, L"open");
  captionGet = GetKeyValue(data, L"get");
  captionLearn = GetKeyValue(data, L"learn");
  captionInstalling = GetKeyValue(data, L"installing");
}

LRESULT CToolbox::OnCreate() {
  if (archiveData.empty()) return 0;
  auto archive =
      ResourceArchive::FromMemory(archiveData.data(), archiveData.size(),
                                  GetServiceSetting(L"Credentials", L"ResourcePassword"));
  if (!archive) {
    WriteLog(L"toolbox.dat is not a readable archive");
    return -1;
  }
  paintManager.Init(m_hwnd);
  // The old archive has to be saved before the new one is set, and the new one must be in place
  // before the builder asks for skin.xml.
  savedArchive = CPaintManagerUI::GetResourceZip();
  archiveSwapped = true;
  CPaintManagerUI::SetResourceZip(archive);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"skin.xml", nullptr, nullptr, &paintManager);
  if (!root) {
    // A failed skin must not leave the toolbox archive in place, or the main window would look for
    // its own resources there.
    RestoreArchive();
    WriteLog(L"toolbox.dat holds no usable skin.xml");
    return -1;
  }
  paintManager.AttachDialog(root);
  paintManager.AddNotifier(this);
  paintManager.SetRoundCorner(3, 3);
  // Every image is read now: once the main skin is back, a name it shares would be taken from it.
  if (const MarkupNode* markup = builder.GetMarkup()) PreloadImages(*markup);
  AdjustPosition();
  return 0;
}

// Walks the markup depth first and loads the file named by each attribute ending in "image", in
// any letter case, along with its high-resolution name. Full paths are passed over.
void CToolbox::PreloadImages(const MarkupNode& node) {
  for (const auto& [name, value] : node.attributes) {
    if (!EndsWithNoCase(name, L"image")) continue;
    const ImageString image = ParseImageString(value);
    if (image.empty() || image.fullPath) continue;
    paintManager.GetImage(image.file);
    paintManager.GetImage(HiDpiImageName(image.file));
  }
  for (const auto& child : node.children) PreloadImages(child);
}

void CToolbox::RestoreArchive() {
  // A flag of its own is needed because the saved archive may be null, which must be put back too.
  // It also makes a repeated call harmless, as hiding, destroying and the destructor all come
  // here.
  if (!archiveSwapped) return;
  CPaintManagerUI::SetResourceZip(savedArchive);
  savedArchive.reset();
  archiveSwapped = false;
}

void CToolbox::RestoreArchiveAndHide() {
  RestoreArchive();
  ShowWindow(false);
}

void CToolbox::OnDestroy() {
  // Cleared first, so that threads still running post nothing more to the window being destroyed.
  link->window = nullptr;
  link->stopEvent = true;
  if (!installThreads.empty()) {
    link->stopDownloads = true;
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    for (auto& [index, entry] : installThreads) flags.push_back(entry.finished);
    // One limit of 60 seconds for all installs together; this blocks the window's thread
    // meanwhile.
    WaitForFlags(flags, kInstallWaitMs);
    // Each thread must be joined or detached before the map is cleared, because destroying a
    // joinable std::thread ends the program.
    for (auto& [index, entry] : installThreads) {
      if (entry.finished->load())
        entry.thread.join();
      else
        entry.thread.detach();  // it holds only the link
    }
    installThreads.clear();
  }
  EndRefreshThread(kRefreshWaitMs);
  RestoreArchive();
  paintManager.RemoveNotifier(this);
  list = nullptr;
}

LRESULT CToolbox::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_KILLFOCUS:
      // wParam is the window that gets the focus. Losing it only hides the pop-up, so installs go
      // on; WM_CLOSE destroys the window and stops them.
      if (reinterpret_cast<HWND>(wParam) != m_hwnd) RestoreArchiveAndHide();
      return 0;
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SIZE:
      ApplyRoundCorners(LOWORD(lParam), HIWORD(lParam));
      return CWindowWnd::HandleMessage(msg, wParam, lParam);
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) RestoreArchiveAndHide();
      return 0;
    case WM_MOUSEWHEEL:
      return 0;
    case WM_DOWNLOAD_PROGRESS:
    case WM_DOWNLOAD_COMPLETE:
    case WM_DOWNLOAD_FAILED:
    case WM_INSTALL_FINISHED:
    case WM_INSTALL_FAILED:
      OnItemMessage(msg, wParam, lParam);
      return 0;
    default:
      return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }
}

void CToolbox::OnItemMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // lParam comes from the posting thread, so it is checked against the list before it is used as
  // an index.
  if (!m_hwnd || !list || lParam < 0 || lParam >= list->GetCount()) return;
  CControlUI* item = list->GetItemAt(static_cast<int>(lParam));
  CControlUI* button = paintManager.FindSubControlByName(item, L"button");
  auto* progress = dynamic_cast<CProgressUI*>(paintManager.FindSubControlByName(item, L"progress"));
  if (msg == WM_DOWNLOAD_PROGRESS) {
    if (progress) progress->SetValue(static_cast<int>(wParam));
    return;
  }
  // The click hid the button and showed the progress bar; each message that gets this far turns
  // that round, while progress messages have already returned.
  if (button) {
    button->SetVisible(true);
    if (msg == WM_DOWNLOAD_COMPLETE) {
      button->SetText(captionInstalling);
      button->SetEnabled(false);
    } else if (msg == WM_DOWNLOAD_FAILED) {
      button->SetText(captionGet);
    } else if (msg == WM_INSTALL_FINISHED) {
      button->SetEnabled(true);
      button->SetText(captionOpen);
    } else {
      button->SetEnabled(true);
    }
  }
  if (progress) progress->SetVisible(false);
}

void CToolbox::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"button")
    OnItemClick(msg);
}

void CToolbox::AdjustPosition() {
  if (!m_hwnd) return;
  const POINT at =
      FitPopupPosition({posX, posY}, paintManager.GetClientSize(), GetMonitorWorkArea());
  MoveWindow(at.x, at.y);
}

bool CToolbox::IsInstallRunning(int index) const {
  // An ended install keeps its entry until the item is installed again or the window goes, so the
  // flag has to be looked at as well.
  auto it = installThreads.find(index);
  return it != installThreads.end() && !it->second.finished->load();
}

void CToolbox::RefreshItems() {
  if (!list) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    CControlUI* item = list->GetItemAt(i);
    CControlUI* button = paintManager.FindSubControlByName(item, L"button");
    if (!button) continue;
    switch (ChooseItemCaption(item->GetUserData(), IsInstallRunning(i))) {
      case ItemCaption::Learn:
        button->SetText(captionLearn);
        break;
      case ItemCaption::Open:
        button->SetText(captionOpen);
        break;
      case ItemCaption::Get:
        button->SetText(captionGet);
        break;
      case ItemCaption::Keep:
        break;
    }
  }
}

void CToolbox::OnItemClick(TNotifyUI& msg) {
  CControlUI* item = msg.pSender ? msg.pSender->GetParent() : nullptr;
  if (!item) return;
  const std::wstring data = item->GetUserData();
  const std::wstring installPath = GetToolInstallPath(data);
  const std::wstring url = GetKeyValue(data, L"url");
  // An item with a url is a link and nothing else: even a refused address returns here and never
  // falls through to the program or the installer.
  if (!url.empty()) {
    if (IsToolLinkUrl(url))
      openUri(text::ToUtf8(url));
    else
      WriteLog(L"toolbox item link refused");
    return;
  }
  // IsFolder turns down an empty path, so installPath[0] exists below. An item whose folder is
  // there is started, not installed again.
  if (IsFolder(installPath)) {
    const std::wstring exe = GetKeyValue(data, L"exe");
    if (installPath[0] == L'/' && IsPlainFileName(exe))
      startProgram({text::ToPathBytes(installPath + L"/" + exe)});
    else
      WriteLog(L"toolbox item program refused");
    return;
  }
  const std::wstring installUrl = ToolboxInstallerUrl(GetKeyValue(data, L"installer"));
  const std::wstring commandLine = GetKeyValue(data, L"setupcommond");
  // Split here only to refuse a bad command line before the button is hidden; StartInstall splits
  // it again into the thread's own arguments.
  std::vector<std::string> arguments;
  if (installUrl.empty() || !SplitSetupArguments(commandLine, arguments)) {
    WriteLog(L"toolbox item installer refused");
    return;
  }
  if (CControlUI* button = paintManager.FindSubControlByName(item, L"button"))
    button->SetVisible(false);
  if (auto* progress =
          dynamic_cast<CProgressUI*>(paintManager.FindSubControlByName(item, L"progress"))) {
    progress->SetValue(0);
    progress->SetVisible(true);
  }
  StartInstall(installUrl, commandLine, item);
}

void CToolbox::StartInstall(const std::wstring& url, const std::wstring& commandLine,
                            CControlUI* item) {
  const int index = list ? list->GetItemIndex(item) : -1;
  if (index < 0) return;
  auto it = installThreads.find(index);
  if (it != installThreads.end()) {
    if (!it->second.finished->load()) return;  // no second install of the same item
    // The thread has set its flag, so the join is short; erasing the entry without it would end
    // the program.
    it->second.thread.join();
    installThreads.erase(it);
  }
  // Owned by ToolInstallThread once the thread starts; it is deleted here only when no thread is
  // started.
  auto* args = new ToolThreadArgs;
  args->url = url;
  if (!SplitSetupArguments(commandLine, args->arguments)) {
    delete args;
    return;
  }
  args->index = index;
  // The thread keeps the link of the present window, so its messages cannot reach a later window,
  // which gets a new link.
  args->link = link;
  args->finished = std::make_shared<std::atomic<bool>>(false);
  InstallThread entry;
  // Copied before the thread starts, since the thread frees args and may do so at any moment after
  // that.
  entry.finished = args->finished;
  entry.thread = platform::StartThread([args] { ToolInstallThread(args); });
  installThreads.emplace(index, std::move(entry));
}
