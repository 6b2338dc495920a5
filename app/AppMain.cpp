#include "app/AppMain.h"

#include <curl/curl.h>
#include <unistd.h>

#include <memory>

#include "app/CrashHandler.h"
#include "app/MainFrame.h"
#include "app/OemConfig.h"
#include "app/SingleInstance.h"
#include "app/SpeechIdentity.h"
#include "app/StartupHooks.h"
#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/CurlHttp.h"
#include "common/LangData.h"
#include "common/Log.h"
#include "common/RefusedFiles.h"
#include "common/ServiceSettings.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/ui/UIlib.h"

namespace {

bool Has(const std::wstring& commandLine, const wchar_t* sw) {
  return commandLine.find(sw) != std::wstring::npos;
}

bool SetUpEnvironment() {
  if (!InitAppEnvironment()) {
    CPaintManagerUI::InitToolkit();
    MessageBoxW(nullptr, GetAppEnvironmentError(), kMissingSkinCaption, MB_ICONERROR);
    return false;
  }
  SetCrashDumpFolder(g_appDataFolder);
  // Named before the settings are read, so a settings file refused for its size is logged.
  SetLogFilePath(GetAppDataPath(L"conver.log"));
  g_oemConfig.Load(PathJoin(g_programFolder, L"oem.ini"));
  return true;
}

std::wstring ProductName() {
  std::wstring name = GetLangText(L"ProductName");
  return name.empty() ? L"Orvalen" : name;
}

// The uninstaller beside the program, started with the program folder as its working folder.
void StartUninstaller() {
  for (const wchar_t* name : {L"uninst", L"uninst.exe"}) {
    std::wstring path = PathJoin(g_programFolder, name);
    if (access(text::ToPathBytes(path).c_str(), X_OK) != 0) continue;
    char previous[4096];
    bool restore = getcwd(previous, sizeof previous) != nullptr;
    if (chdir(text::ToPathBytes(g_programFolder).c_str()) != 0) restore = false;
    bool started = process::StartDetached({text::ToPathBytes(path)});
    if (restore && chdir(previous) != 0) {
    }
    if (!started) WriteLog(L"uninstaller did not start: %s", path);
    return;
  }
  WriteLog(L"no uninstaller beside the program");
}

}  // namespace

int AppRun(const std::wstring& commandLine, int) {
  if (!g_oemConfig.LoadSkinResource()) {
    MessageBoxW(nullptr, kMissingSkinText, kMissingSkinCaption, MB_ICONERROR);
    return 0;
  }
  CPaintManagerUI::SetInstancePath(g_programFolder + L"/");
  CPaintManagerUI::SetSkinFileExtension(L".skin");
  CPaintManagerUI::SetResourcePath(g_programFolder + L"/skin/");
  CPaintManagerUI::SetResourceZip(g_oemConfig.skinData, g_oemConfig.skinSize,
                                  GetServiceSetting(L"Credentials", L"ResourcePassword"), false);
  CurlGlobalInit();

  if (Has(commandLine, L"/prev-uninst")) {
    if (IsMainWindowRunning()) {
      MessageBoxW(nullptr, FormatLangText(L"UninstTextRun", ProductName()), L"",
                  MB_ICONINFORMATION);
      return -1;
    }
    StartUninstaller();
  } else if (const std::wstring problem = CheckLangData(GetLangFilePath()); !problem.empty()) {
    // Nothing of the user's is touched: no window, no request, no sign-out.
    WriteLog(L"%s", problem);
    MessageBoxW(nullptr, problem, kMissingSkinCaption, MB_ICONERROR);
  } else {
    SetUpSpeechIdentity();  // before the window builds its speech engine
    auto* frame = new CMainFrame;
    if (!frame->Create(nullptr, ProductName().c_str(), UI_WNDSTYLE_DIALOG, 0)) {
      // A window that fails to build is destroyed at once and deletes its object.
      WriteLog(L"main window could not be built");
    } else {
      frame->CenterWindow();
      frame->SetIcon(203);
      frame->ShowWindow(true);
      // A later start asks this window to come to the front.
      CInstanceServer instance([] {
        if (CWindowWnd* w =
                CWindowWnd::FromHandle(CWindowWnd::FindWindow(L"QelATConvertWindowClass")))
          w->BringToFront();
      });
      instance.Start();
      CPaintManagerUI::MessageLoop();
    }
  }
  EndUpdateThread();  // before libcurl and the statistics go
  curl_global_cleanup();
  ShutDownStatistics();
  return 0;
}

int wWinMain(const std::wstring& commandLine, int showCommand) {
  InstallErrorPolicy();
  LogRefusedSettingsFiles();
  InitMessageLayer();
  if (Has(commandLine, L"/uninstall")) {
    if (SetUpEnvironment()) {
      SetUpStatistics();
      CurlGlobalInit();
      SendUninstallStatistics();
      curl_global_cleanup();
    }
    return 0;
  }
  if (Has(commandLine, L"/makemachine")) return 0;  // the machine id was settled before main
  bool prevUninst = Has(commandLine, L"/prev-uninst");
  if (!prevUninst && !ClaimMainInstance()) return 0;
  if (!SetUpEnvironment()) return 0;
  if (!prevUninst) SweepEarlierRunLeftovers();  // this process owns the work folder now
  g_config.Load();
  SetUpStatistics();
  if (!CPaintManagerUI::InitToolkit()) {
    fprintf(stderr, "%s\n", "no display to show the program on");
    return 1;
  }
  return AppRun(commandLine, showCommand);
}
