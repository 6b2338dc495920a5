#include "app/StartupHooks.h"

#include <cstdlib>

#include "app/OemConfig.h"
#include "common/Log.h"
#include "common/ServiceSettings.h"
#include "online/StatsReporter.h"
#include "online/Update.h"
#include "platform/sysinfo.h"

namespace {

constexpr int kStatsAppId = 53;
constexpr int kStatsAppApiId = 61;
constexpr int kActionUninstall = 2;
constexpr int kUpdateExitWaitMs = 20000;

}  // namespace

void SetUpStatistics() {
  g_stats.SetHost(GetServiceSetting(L"Hosts", L"StatsHost"));
  g_stats.AppId = kStatsAppId;
  g_stats.AppApiId = kStatsAppApiId;
  g_stats.SetOs(GetOsName());
  g_stats.SetChannelCode(g_oemConfig.Id);
  g_stats.SetVersion(GetInstalledVersion());
  g_stats.SetMachineCode(g_update.uid);
  g_stats.OsBit = GetOsBits();
}

void SendUninstallStatistics() { g_stats.SendAction(kActionUninstall, false); }

void EndUpdateThread() {
  if (!g_update.Finish(kUpdateExitWaitMs)) {
    // The thread is inside a transfer that outlasted the wait: end the process here rather
    // than let it run past libcurl's clean-up.
    WriteLog(L"update thread still running at exit");
    std::_Exit(0);
  }
}

void ShutDownStatistics() {
  g_stats.WaitSendThread();
  g_stats.ClearEvents();
}
