// The main window's results: the single-result page, the result list and saved texts.
// Operations without a body yet do nothing.
#include "app/MainFrame.h"

void CMainFrame::OnFileConverted(ConvertResult*, int) {}
std::wstring CMainFrame::MakeOutputFolder() { return L""; }
std::wstring CMainFrame::SaveResultText(const ConvertResult&) { return L""; }
void CMainFrame::AddResultListItem(const std::wstring&, const std::wstring&) {}
void CMainFrame::OpenResultFolder() {}
void CMainFrame::OpenResultItem(TNotifyUI&) {}
bool CMainFrame::CopyTextToClipboard(LPCTSTR, bool) { return false; }
std::wstring CMainFrame::GetRichEditText(LPCTSTR) { return L""; }
