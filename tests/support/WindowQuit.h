#pragma once
// The main window posts a quit as it goes; a test takes it by running the main loop once it
// is there. The wait is bounded: a quit that never comes (a window that never came up or never
// went) fails the test instead of holding the test program for good.
// True when a quit came within timeoutMs and was taken.
bool TakePostedQuit(int timeoutMs = 30000);
