// The libcurl functions the program calls, bound to libcurl when the first request is made.
// libcurl brings some twenty libraries with it (Kerberos, LDAP, SSH, GnuTLS...); linked
// directly, the loader would map and relocate them all before the first window could show,
// although no request is made until later. These definitions stay inside the program (hidden),
// so libcurl's own calls never come back here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/library.h"

// C linkage gives each definition below the very name curl.h declares, so callers include the
// ordinary header and their calls link to these forwarders.
#define CURL_FORWARD extern "C" __attribute__((visibility("hidden")))

namespace {

// A function is named in three places: its pointer here, its BindSymbol line in Curl() and its
// forwarder below. The types come from curl.h through decltype, so a forwarder that passes
// unsuitable arguments does not compile.
struct CurlFunctions {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_global_cleanup) global_cleanup = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_escape) easy_escape = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_mime_init) mime_init = nullptr;
  decltype(&curl_mime_addpart) mime_addpart = nullptr;
  decltype(&curl_mime_name) mime_name = nullptr;
  decltype(&curl_mime_filename) mime_filename = nullptr;
  decltype(&curl_mime_filedata) mime_filedata = nullptr;
  decltype(&curl_mime_data) mime_data = nullptr;
  decltype(&curl_mime_free) mime_free = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  // True only when every pointer was bound and a noted global set-up succeeded. Forwarders test
  // this flag and not their own pointer, because a failed load can leave some pointers set.
  bool loaded = false;
};

// curl_global_init before the library is loaded only notes its flags: the global set-up is
// made with them right after the load, before any other call reaches libcurl.
std::mutex g_initLock;
// This and the two fields below are guarded by g_initLock. It turns true after a failed load as
// well, so that a later curl_global_init reports the failure instead of noting flags that no load
// will read.
bool g_opened = false;  // the load has been tried
bool g_initWanted = false;
long g_initFlags = 0;

// The first caller does the load while callers on other threads wait in call_once. Nothing writes
// to f afterwards, so it is read without a lock. The load is not repeated after a failure. Code
// inside the lambda must use f's pointers, since a forwarder would enter call_once again from
// within and hang.
const CurlFunctions& Curl() {
  static CurlFunctions f;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why;
    void* library = OpenSystemLibrary("libcurl.so.4", why);
    if (!library) {
      fprintf(stderr, "libcurl did not load: %s\n", why.c_str());
      std::lock_guard<std::mutex> hold(g_initLock);
      g_opened = true;
      return;
    }
    // Binding stops at the first missing function, which leaves the pointers after it null.
    f.loaded = BindSymbol(library, "curl_global_init", f.global_init) &&
               BindSymbol(library, "curl_global_cleanup", f.global_cleanup) &&
               BindSymbol(library, "curl_easy_init", f.easy_init) &&
               BindSymbol(library, "curl_easy_setopt", f.easy_setopt) &&
               BindSymbol(library, "curl_easy_perform", f.easy_perform) &&
               BindSymbol(library, "curl_easy_getinfo", f.easy_getinfo) &&
               BindSymbol(library, "curl_easy_cleanup", f.easy_cleanup) &&
               BindSymbol(library, "curl_easy_escape", f.easy_escape) &&
               BindSymbol(library, "curl_free", f.free) &&
               BindSymbol(library, "curl_slist_append", f.slist_append) &&
               BindSymbol(library, "curl_slist_free_all", f.slist_free_all) &&
               BindSymbol(library, "curl_mime_init", f.mime_init) &&
               BindSymbol(library, "curl_mime_addpart", f.mime_addpart) &&
               BindSymbol(library, "curl_mime_name", f.mime_name) &&
               BindSymbol(library, "curl_mime_filename", f.mime_filename) &&
               BindSymbol(library, "curl_mime_filedata", f.mime_filedata) &&
               BindSymbol(library, "curl_mime_data", f.mime_data) &&
               BindSymbol(library, "curl_mime_free", f.mime_free) &&
               BindSymbol(library, "curl_url", f.url) &&
               BindSymbol(library, "curl_url_set", f.url_set) &&
               BindSymbol(library, "curl_url_get", f.url_get) &&
               BindSymbol(library, "curl_url_cleanup", f.url_cleanup);
    if (!f.loaded) fprintf(stderr, "libcurl lacks a function the program calls\n");
    // Held across the global set-up, so a curl_global_init on another thread either noted its
    // flags before this point and is served here, or finds g_opened true and calls libcurl itself.
    std::lock_guard<std::mutex> hold(g_initLock);
    g_opened = true;
    if (f.loaded && g_initWanted && f.global_init(g_initFlags) != CURLE_OK) {
      fprintf(stderr, "libcurl's global set-up failed\n");
      f.loaded = false;
    }
  });
  return f;
}

}  // namespace

// Several calls before the load lead to one global set-up with the flags of the last call.
// CURLE_OK then means only that the flags were noted; if the set-up fails later, the forwarders
// return their failure values.
CURL_FORWARD CURLcode curl_global_init(long flags) {
  {
    std::lock_guard<std::mutex> hold(g_initLock);
    if (!g_opened) {
      // Not loaded yet (the start-up calls this before any request): noted for the load.
      g_initWanted = true;
      g_initFlags = flags;
      return CURLE_OK;
    }
  }
  // Reached with g_initLock released: Curl() may have to wait for a load that takes the same lock.
  return Curl().loaded ? Curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL_FORWARD void curl_global_cleanup(void) {
  // A library never loaded is not loaded only to be cleaned up.
  {
    std::lock_guard<std::mutex> hold(g_initLock);
    if (!g_opened) {
      // Withdraws the noted set-up, so a later load does not run it unless curl_global_init is
      // called again.
      g_initWanted = false;
      return;
    }
  }
  if (Curl().loaded) Curl().global_cleanup();
}

CURL_FORWARD CURL* curl_easy_init(void) { return Curl().loaded ? Curl().easy_init() : nullptr; }

// A C variadic call cannot be passed on as it stands, so the one argument is read here and handed
// over with its own type. Callers must pass numbers as long (1L, not 1), because that is the type
// read back.
CURL_FORWARD CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!Curl().loaded) return CURLE_FAILED_INIT;
  // The option's number tells the type of its one argument (see CURLOPTTYPE_* in curl.h).
  va_list args;
  va_start(args, option);
  CURLcode result;
  // libcurl numbers its options in blocks of 10000 by argument type: CURLOPT_SSL_VERIFYPEER is 64
  // and takes a long, CURLOPT_SSL_CTX_FUNCTION is 20108 and takes a pointer. The curl_off_t block
  // needs an upper bound too, because the blob block above it holds pointers again.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = Curl().easy_setopt(curl, option, va_arg(args, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = Curl().easy_setopt(curl, option, va_arg(args, curl_off_t));
  else  // data, string, list, callback and blob pointers
    result = Curl().easy_setopt(curl, option, va_arg(args, void*));
  va_end(args);
  return result;
}

CURL_FORWARD CURLcode curl_easy_perform(CURL* curl) {
  return Curl().loaded ? Curl().easy_perform(curl) : CURLE_FAILED_INIT;
}

// Without the library the caller's variable stays as it was, so callers should give it a value
// first, as CurlEndedOnRedirect does with 0.
CURL_FORWARD CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!Curl().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = Curl().easy_getinfo(curl, info, va_arg(args, void*));  // always a pointer
  va_end(args);
  return result;
}

// Without the library there is nothing to release, since curl_easy_init handed out no handle;
// loaded does not change between the two calls.
CURL_FORWARD void curl_easy_cleanup(CURL* curl) {
  if (Curl().loaded) Curl().easy_cleanup(curl);
}

// The returned text is libcurl's allocation and goes back through curl_free. A length of 0 makes
// libcurl measure the text itself.
CURL_FORWARD char* curl_easy_escape(CURL* curl, const char* text, int length) {
  return Curl().loaded ? Curl().easy_escape(curl, text, length) : nullptr;
}

CURL_FORWARD void curl_free(void* p) {
  if (Curl().loaded) Curl().free(p);
}

// On null the old list still exists and still belongs to the caller, so the result should be
// checked before it replaces the only pointer to that list.
CURL_FORWARD struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  return Curl().loaded ? Curl().slist_append(list, text) : nullptr;
}

CURL_FORWARD void curl_slist_free_all(struct curl_slist* list) {
  if (Curl().loaded) Curl().slist_free_all(list);
}

CURL_FORWARD curl_mime* curl_mime_init(CURL* curl) {
  return Curl().loaded ? Curl().mime_init(curl) : nullptr;
}

CURL_FORWARD curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  return Curl().loaded ? Curl().mime_addpart(mime) : nullptr;
}

CURL_FORWARD CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  return Curl().loaded ? Curl().mime_name(part, name) : CURLE_FAILED_INIT;
}

CURL_FORWARD CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
  return Curl().loaded ? Curl().mime_filename(part, name) : CURLE_FAILED_INIT;
}

CURL_FORWARD CURLcode curl_mime_filedata(curl_mimepart* part, const char* path) {
  return Curl().loaded ? Curl().mime_filedata(part, path) : CURLE_FAILED_INIT;
}

CURL_FORWARD CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  return Curl().loaded ? Curl().mime_data(part, data, size) : CURLE_FAILED_INIT;
}

CURL_FORWARD void curl_mime_free(curl_mime* mime) {
  if (Curl().loaded) Curl().mime_free(mime);
}

CURL_FORWARD CURLU* curl_url(void) { return Curl().loaded ? Curl().url() : nullptr; }

CURL_FORWARD CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content,
                                    unsigned int flags) {
  // A library that did not load is reported with this code as well, so it does not always mean a
  // shortage of memory.
  return Curl().loaded ? Curl().url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

// On success *content is a new string that the caller frees with curl_free; without the library it
// is not written.
CURL_FORWARD CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content,
                                    unsigned int flags) {
  return Curl().loaded ? Curl().url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURL_FORWARD void curl_url_cleanup(CURLU* url) {
  if (Curl().loaded) Curl().url_cleanup(url);
}
