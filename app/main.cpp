// Program entry.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppMain.h"
#include "app/CrashHandler.h"
#include "online/StatsReporter.h"
#include "online/Update.h"
#include "platform/text.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PaintManager.h"

// Built before main(): settles the machine id, so "/makemachine" only has to exit.
CUpdate g_update;
// Built after the update object, so it is destroyed before it.
CStatsReporter g_stats;

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kCrashMessageSwitch) == 0) {
    // A crashed instance's message, in a process of its own.
    InitMessageLayer();
    CPaintManagerUI::InitToolkit();
    MessageBoxW(nullptr, CrashMessageTextFromArguments(argv[2], argv[3]), L"except", MB_OK);
    return 0;
  }
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += text::FromUtf8(argv[i]);
  }
  return wWinMain(commandLine, SW_SHOWDEFAULT);
}
