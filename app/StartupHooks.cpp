#include "app/StartupHooks.h"

void SetUpStatistics() {}
void SendUninstallStatistics() {}
void EndUpdateThread() {}
void ShutDownStatistics() {}
