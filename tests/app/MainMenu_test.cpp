/*
 * Checks how a menu command record becomes an action and a handler call. Raw records go to the
 * router with a free function that logs the pointer in g_freed before releasing it. The log is
 * shared by the tests, so each clears it before the call whose freeing it checks.
 */
#include "app/MainMenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/ui/MenuWnd.h"

namespace {

std::vector<void*> g_freed;
void RecordFree(void* p) {
  g_freed.push_back(p);
  ::operator delete(p);
}

MenuCmd* NewRecord(const wchar_t* name) {
  // Raw storage from operator new matches the plain operator delete in RecordFree; no constructor
  // or destructor runs.
  auto* cmd = static_cast<MenuCmd*>(::operator new(sizeof(MenuCmd)));
  std::memset(cmd, 0, sizeof(MenuCmd));
  wcsncpy(cmd->szName, name, 255);
  wcsncpy(cmd->szText, L"text", 1023);
  return cmd;
}

TEST(MainMenu, UnknownCommandOnlyFreesItsRecord) {
  CMainMenuRouter router;
  int handled = 0;
  for (auto action : {MainMenuAction::About, MainMenuAction::Update, MainMenuAction::Setting,
                      MainMenuAction::Feedback, MainMenuAction::Exit, MainMenuAction::Logout,
                      MainMenuAction::UserCenter})
    router.On(action, [&](const MainMenuCommand&) { ++handled; });

  // The last two names differ from a known one only in case or by a trailing space, so matching
  // has to be exact.
  for (const wchar_t* name : {L"menuNothing", L"", L"MENUABOUT", L"menuAbout "}) {
    g_freed.clear();
    MenuCmd* record = NewRecord(name);
    EXPECT_EQ(router.Route(record, &RecordFree), MainMenuAction::None);
    // Comparing the whole log shows that this record was freed, and only once.
    EXPECT_EQ(g_freed, std::vector<void*>{record});
  }
  EXPECT_EQ(handled, 0);
}

TEST(MainMenu, KnownItemsReachTheirHandlerAfterTheRecordIsFreed) {
  struct Case {
    const wchar_t* name;
    MainMenuAction action;
  } cases[] = {{L"menuAbout", MainMenuAction::About},
               {L"menuUpdate", MainMenuAction::Update},
               {L"menuSetting", MainMenuAction::Setting},
               {L"menuFeedback", MainMenuAction::Feedback},
               {L"menuExit", MainMenuAction::Exit},
               {L"menuLogout", MainMenuAction::Logout},
               {L"menuUserCenter", MainMenuAction::UserCenter}};
  for (const auto& c : cases) {
    CMainMenuRouter router;
    g_freed.clear();
    MainMenuCommand seen;
    bool freedFirst = false;
    // The handler's command must own copies of its strings, since the record is gone by now.
    router.On(c.action, [&](const MainMenuCommand& cmd) {
      seen = cmd;
      freedFirst = g_freed.size() == 1;
    });
    EXPECT_EQ(router.Route(NewRecord(c.name), &RecordFree), c.action);
    EXPECT_EQ(seen.name, c.name);
    EXPECT_EQ(seen.text, L"text");
    EXPECT_TRUE(freedFirst) << "the record is freed before the handler runs";
  }
}

TEST(MainMenu, UnterminatedNameIsReadWithinItsBuffer) {
  CMainMenuRouter router;
  MenuCmd* record = NewRecord(L"");
  // Even the last character is filled, so the read must stop at the array's size.
  for (auto& ch : record->szName) ch = L'x';  // no terminating NUL
  g_freed.clear();
  EXPECT_EQ(router.Route(record, &RecordFree), MainMenuAction::None);
  EXPECT_EQ(g_freed.size(), 1u);
  EXPECT_EQ(router.Route(nullptr, &RecordFree), MainMenuAction::None);
}

}  // namespace
