// The main window's results: the single-result page, the result list, the saved texts, the
// record page's transcript and copying texts to the clipboard.
#include <cerrno>
#include <cstring>

#include "app/MainFrame.h"
#include "app/MessageDlg.h"
#include "app/ResultFiles.h"
#include "app/Toast.h"
#include "common/Config.h"
#include "common/FileUtil.h"
#include "common/LangData.h"
#include "common/Log.h"
#include "platform/newfile.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/ui/Clipboard.h"

namespace {

// The row of the result list that holds the control, or null.
CControlUI* FindResultRow(CControlUI* control) {
  for (CControlUI* c = control; c; c = c->GetParent())
    if (std::wstring(c->GetClass()) == L"ListContainerElementUI") return c;
  return nullptr;
}

}  // namespace

void CMainFrame::OnFileConverted(ConvertResult* result, int mode) {
  if (!result) return;
  const FileConvertedPlan plan = PlanFileConverted(result->fileCount, result->index, mode);
  if (plan.last) {
    if (plan.hideControl) ShowWindow(plan.hideControl, false);
    if (plan.showControl) ShowWindow(plan.showControl, true);
    if (plan.animation) ShowScanAnimation(false, plan.animation);
  }
  switch (plan.kind) {
    case FileConvertedPlan::Kind::Batch:
      AddResultListItem(result->mediaPath, SaveResultText(*result));
      break;
    case FileConvertedPlan::Kind::Single: {
      const bool hasText = !result->text.empty();
      ShowWindow(L"textNoResult", !hasText);
      ShowWindow(L"converTextLayout", hasText);
      SetDlgItemTextW(L"converText", hasText ? result->text : L"");
      break;
    }
    case FileConvertedPlan::Kind::Recording:
      m_transcript += result->text;
      SetDlgItemTextW(L"recordText", m_transcript);
      EnableWindow(L"btnRecord", true);
      ShowWindow(L"btnRecord", true);
      // A take in which nothing was recognised leaves the page as it was before the take.
      ShowRecordPageFor(!m_transcript.empty());
      if (result->text.empty()) ShowToast(m_hwnd, GetLangText(L"RecordNoText"), false, 1000);
      break;
    case FileConvertedPlan::Kind::None:
      break;
  }
  if (plan.page >= 0) SelectMainPage(plan.page);
  // The dispatcher of WM_FILE_CONVERTED owns the result and frees it after this returns.
}

std::wstring CMainFrame::MakeOutputFolder() {
  std::wstring name = GetLangText(L"OutFolderName");
  if (name.empty()) name = kDefaultOutFolderName;
  int error = 0;
  const std::wstring parent = g_config.SavePath.Get();
  std::wstring folder = CreateNumberedFolder(parent, name, &error);
  if (folder.empty()) {
    // Reported once for the run: without a folder no text of the batch can be saved.
    WriteLog(L"MakeOutputFolder fail,err=%d", error);
    ShowLangMessageFormat(L"OutFolderFail", parent + L"/" + name, m_hwnd, 0x10);
  }
  return folder;
}

std::wstring CMainFrame::SaveResultText(const ConvertResult& result) {
  int error = 0;
  std::wstring path = SaveTextInFolder(m_batchFolder.Get(), result.mediaPath, result.text, &error);
  if (path.empty() && error != 0) WriteLog(L"SaveTextToFile fail,err=%d", error);
  return path;
}

void CMainFrame::AddResultListItem(const std::wstring& mediaPath, const std::wstring& textPath) {
  auto* list = FindControl<CListUI>(L"listFiles");
  if (!list) return;
  CControlUI* row = m_listItemBuilder.GetMarkup()
                        ? m_listItemBuilder.Create(this, &m_pm)
                        : m_listItemBuilder.Create(L"file_list_item.xml", nullptr, this, &m_pm);
  if (!row) return;
  if (!list->Add(row)) {
    delete row;
    return;
  }
  if (CControlUI* name = m_pm.FindSubControlByName(row, L"fileName")) {
    name->SetText(mediaPath);
    name->SetToolTip(mediaPath);
  }
  if (CControlUI* size = m_pm.FindSubControlByName(row, L"fileSize"))
    size->SetText(FormatFileSize(mediaPath));
  if (CControlUI* status = m_pm.FindSubControlByName(row, L"status"))
    status->SetBkImage(ResultStatusImage(!textPath.empty()));
  if (CControlUI* open = m_pm.FindSubControlByName(row, L"btnOpenItem"))
    open->SetUserData(textPath);
  if (CControlUI* play = m_pm.FindSubControlByName(row, L"btnPlayItem"))
    play->SetUserData(mediaPath);
}

void CMainFrame::OpenResultFolder() {
  const std::wstring folder = m_batchFolder.Get();
  if (folder.empty()) return;
  std::wstring selection = folder + L"/";
  selection += newfile::FirstFileIn(folder);
  ShellShowItem(text::ToPathBytes(selection));
}

void CMainFrame::OpenResultItem(TNotifyUI& msg) {
  if (!FindControl(L"listFiles")) return;
  CControlUI* row = FindResultRow(msg.pSender);
  if (!row) return;
  CControlUI* open = m_pm.FindSubControlByName(row, L"btnOpenItem");
  if (!open || open->GetUserData().empty()) return;
  ShellOpenFile(text::ToPathBytes(open->GetUserData()));
}

bool CMainFrame::CopyTextToClipboard(LPCTSTR controlName, bool toast) {
  const std::wstring text = GetRichEditText(controlName);
  // Nothing to copy: the clipboard keeps what it holds and nothing is said.
  if (text.empty()) return false;
  const bool copied = SetClipboardText(text);
  if (copied && toast) ShowToast(m_hwnd, GetLangText(L"Copyed"), false, 1000);
  return copied;
}

std::wstring CMainFrame::GetRichEditText(LPCTSTR controlName) {
  auto* edit = FindControl<CRichEditUI>(controlName);
  return edit ? JoinRichEditLines(*edit) : L"";
}
