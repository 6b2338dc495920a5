#pragma once
// The process: start-up road by the command line's switches, the run of the main window, and
// the order in which the process comes down. Exit codes: 0 for every normal end, -1 when
// "/prev-uninst" finds a running main window.
#include <string>

int wWinMain(const std::wstring& commandLine, int showCommand);
int AppRun(const std::wstring& commandLine, int showCommand);

// The text of the box a missing skin shows, and its caption.
constexpr const wchar_t* kMissingSkinText = L"软件皮肤资源丢失，无法运行，请重新安装！";
constexpr const wchar_t* kMissingSkinCaption = L"严重错误";
