#pragma once
// The main menu's commands: the record the menu window posts is copied and freed at once,
// then the item name picks the handler. Names outside the table only free the record.
#include <functional>
#include <map>
#include <string>

struct MenuCmd;

enum class MainMenuAction { None, About, Update, Setting, Feedback, Exit, Logout, UserCenter };

struct MainMenuCommand {
  std::wstring name, userData, text;
  bool checked = false;
};

MainMenuAction MainMenuActionFor(const std::wstring& itemName);

class CMainMenuRouter {
 public:
  using Handler = std::function<void(const MainMenuCommand&)>;
  using RecordDeleter = void (*)(void*);

  void On(MainMenuAction action, Handler handler) { m_handlers[action] = std::move(handler); }
  // Copies the record's texts, frees the record (CPaintManagerUI::DeletePtr unless told
  // otherwise), then runs the item's handler. Returns the action (None for unknown names and
  // a null record).
  MainMenuAction Route(MenuCmd* record, RecordDeleter freeRecord = nullptr);

 private:
  std::map<MainMenuAction, Handler> m_handlers;
};
