# Read by ctest after the discovered tests: tests that use one thing the display shares take its
# lock (RESOURCE_LOCK), so that in any order and on any number of jobs they never use it side by
# side.
set(clipboard_tests
  MainWindowTest.EmptyResultPageCopiesNothingAndSaysNothing
  WrapPiecesTest.SelectionAndCopyAreInTheTextsOwnCharacters
  MainWindowTest.ALongTranscriptIsCopiedAndSavedAsRecognised)
set_tests_properties(${clipboard_tests} PROPERTIES RESOURCE_LOCK clipboard)

# The display's focus and pointer: a pop-up that closes when it loses the focus, a menu that grabs
# the pointer, the real pointer's hover and click.
set(display_focus_tests
  UserAccountWindowTest.UserPanelCopiesTheIdClosesOnEscAndSignsOut
  UserAccountWindowTest.UserPanelHasRoundedCornersAndLeavesTheCaptionActive
  UserAccountWindowTest.ClickOnTheNicknameTakesItsTooltipDownForGood
  TitleBarRoutesTest.EachMenuItemAndTitleBarControlOpensItsWindowOrAddress
  TitleBarRoutesTest.FeedbackPageOpensUnderTheWaitCursor
  TitleBarRoutesTest.MenuOpensAndChoosesOverTheAccessibilityBus
  ToolboxTest.PopupHasRoundedCornersOnTheScreen)
set_tests_properties(${display_focus_tests} PROPERTIES RESOURCE_LOCK display-focus)
