// The built program on the test display, worked through the accessibility bus: the function
// buttons lead to their pages and each page's back button leads home.
#include <gtest/gtest.h>

#include "support/ProgramSession.h"

namespace {

TEST(MainWindowPages, FunctionButtonsAndBackButtonsByAccessibility) {
  const std::string missing = testsupport::ProgramSession::MissingPrerequisite();
  // GTEST_SKIP returns from the test body, so nothing below runs, not even the session's
  // constructor.
  if (!missing.empty()) GTEST_SKIP() << missing;
  testsupport::ProgramSession session;
  ASSERT_TRUE(session.Prepare()) << session.error();
  ASSERT_TRUE(session.Launch()) << session.error();

  // EXPECT keeps the loop going after a failure, so one run reports every missing control by name.
  for (const char* name : {"btnMenu", "btnMin", "btnClose", "btnKefu", "webSite", "Zorad2Avu",
                           "Video2Txt", "Record2Txt"})
    EXPECT_TRUE(session.Drive({"--timeout", "20", "wait", name}))
        << name << ": " << session.error();

  struct Page {
    const char* button;
    // Must not be empty: front() is the control handed to OpenPage, such as "recordHint" for the
    // record page.
    std::vector<const char*> shown;
    const char* back;
  } pages[] = {
      {"Zorad2Avu", {"titleLogoAudio", "btnAddAudio"}, "Back-Audio"},
      {"Video2Txt", {"titleLogoVideo", "btnAddVideo"}, "Back-Video"},
      {"Record2Txt", {"recordHint", "comboLangRecord", "btnRecord"}, "Back-Record"},
  };
  // The rounds share one running program, so each has to end at home, where the next round's
  // button is.
  for (const auto& page : pages) {
    SCOPED_TRACE(page.button);
    ASSERT_TRUE(session.OpenPage(page.button, page.shown.front())) << session.error();
    for (const char* name : page.shown)
      EXPECT_TRUE(session.Drive({"--timeout", "20", "wait", name}))
          << name << ": " << session.error();
    // A failed click ends the test here, since later rounds would start from the wrong page.
    ASSERT_TRUE(session.Drive({"--timeout", "20", "click", page.back})) << session.error();
    EXPECT_TRUE(session.Drive({"--timeout", "20", "wait", "Zorad2Avu"})) << session.error();
  }
}

}  // namespace
