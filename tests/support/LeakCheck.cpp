// Leak checking in the test programs of the address build.
//  - LeakSanitizer's check at exit stops every thread and walks their memory; in a process that
//    has loaded WebKit's JavaScript engine (with the first web view, never unloaded) that walk
//    crashes on the engine's reserved heap, so such a test process skips the check (the address
//    checks stay on). It is told by what the process has loaded, whoever made the web view.
//  - OpenSSL reads its configuration on the main thread at start, as the program does in
//    CurlGlobalInit; tests that never call it would otherwise have it read by the first worker
//    that makes a request, whose error queue is lost when that thread ends. It is also left in
//    place at exit: a worker a test left behind may end during the exit handlers, and its
//    per-thread state is freed only while OpenSSL is still there.
#include <dlfcn.h>
#include <openssl/ssl.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() {
  void* engine = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!engine) return 0;
  dlclose(engine);  // only the reference just taken
  return 1;
}
#endif

namespace {
const int g_openSslReady =
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}  // namespace
