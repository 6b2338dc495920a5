# Read by ctest after the discovered tests: tests that use one thing the display shares take its
# lock (RESOURCE_LOCK), so that in any order and on any number of jobs they never use it side by
# side.
set(clipboard_tests
  MainWindowTest.EmptyResultPageCopiesNothingAndSaysNothing
  WrapPiecesTest.SelectionAndCopyAreInTheTextsOwnCharacters
  MainWindowTest.ALongTranscriptIsCopiedAndSavedAsRecognised)
set_tests_properties(${clipboard_tests} PROPERTIES RESOURCE_LOCK clipboard)
# Tests that record from the shared sound server (a sink of their own, its monitor the program's
# microphone).
set(sound_tests
  PlaybackEndToEnd.HoldingTheRecordButtonRecordsAndConvertsTheRecording
  PlaybackEndToEnd.SpeechHeldIntoTheMicrophoneIsAppendedToTheTranscript
  PlaybackEndToEnd.ATakeWithoutSpeechLeavesTheRecordPageAsItWas)
set_tests_properties(${sound_tests} PROPERTIES RESOURCE_LOCK sound)
