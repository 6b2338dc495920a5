// LeakSanitizer's check at exit stops every thread and walks their memory; in a process that has
// started WebKit's JavaScript engine that walk crashes on the engine's reserved heap, so such a
// test process skips the check (the address checks stay on).
#include "platform/ui/WkeWebkit.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() { return WebViewsWereCreated() ? 1 : 0; }
#endif
