/*
 * Turns a menu record into a plain command and passes it to the handler registered for its item.
 * The name table and the handler map meet only in the MainMenuAction value.
 */
#include "app/MainMenu.h"

#include <cwchar>

#include "platform/ui/MenuWnd.h"
#include "platform/ui/PaintManager.h"

// The match is exact and case-sensitive: "menuExit" gives Exit, "menuexit" gives None.
MainMenuAction MainMenuActionFor(const std::wstring& itemName) {
  static const struct {
    const wchar_t* name;
    MainMenuAction action;
  } kItems[] = {
      {L"menuAbout", MainMenuAction::About},
      {L"menuUpdate", MainMenuAction::Update},
      {L"menuSetting", MainMenuAction::Setting},
      {L"menuFeedback", MainMenuAction::Feedback},
      {L"menuExit", MainMenuAction::Exit},
      {L"menuLogout", MainMenuAction::Logout},
      {L"menuUserCenter", MainMenuAction::UserCenter},
  };
  for (const auto& item : kItems)
    if (itemName == item.name) return item.action;
  return MainMenuAction::None;
}

namespace {
// A fixed buffer's text, never reading past its end even without a terminating NUL.
std::wstring BufferText(const wchar_t* buffer, size_t size) {
  return std::wstring(buffer, wcsnlen(buffer, size));
}
}  // namespace

MainMenuAction CMainMenuRouter::Route(MenuCmd* record, RecordDeleter freeRecord) {
  if (!record) return MainMenuAction::None;
  MainMenuCommand command;
  // All copies have to be made before the record is freed below; the handler runs after that and
  // sees only these copies.
  command.name = BufferText(record->szName, std::size(record->szName));
  command.userData = BufferText(record->szUserData, std::size(record->szUserData));
  command.text = BufferText(record->szText, std::size(record->szText));
  command.checked = record->bChecked != 0;
  (freeRecord ? freeRecord : &CPaintManagerUI::DeletePtr)(record);

  MainMenuAction action = MainMenuActionFor(command.name);
  if (action == MainMenuAction::None) return action;
  auto handler = m_handlers.find(action);
  // An item with no handler, or with an empty one that would throw if called, still returns its
  // action.
  if (handler != m_handlers.end() && handler->second) handler->second(command);
  return action;
}
