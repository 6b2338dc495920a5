# Read by ctest after the discovered tests: tests that use one thing the display shares take its
# lock (RESOURCE_LOCK), so that in any order and on any number of jobs they never use it side by
# side.
set(clipboard_tests
  MainWindowTest.EmptyResultPageCopiesNothingAndSaysNothing
  WrapPiecesTest.SelectionAndCopyAreInTheTextsOwnCharacters
  MainWindowTest.ALongTranscriptIsCopiedAndSavedAsRecognised)
set_tests_properties(${clipboard_tests} PROPERTIES RESOURCE_LOCK clipboard)
