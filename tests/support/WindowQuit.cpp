#include "support/WindowQuit.h"

#include "platform/messages.h"

bool TakePostedQuit(int timeoutMs) {
  if (!PumpMessagesUntil([] { return IsQuitRequested(); }, timeoutMs)) return false;
  RunMessageLoop();  // returns at once with the pending quit, and drops what is still queued
  return true;
}
