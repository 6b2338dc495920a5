#pragma once
// Small-text requests with wide-string URLs: the libcurl client CCurlClient, the fetch chain
// FetchUrlText (libcurl, then a plain socket for http: URLs, then the system's internet road)
// and the form post HttpPostForm. Every request verifies certificates (system store plus the
// "CaBundle" setting), speaks only http and https, honours the URL's port and is bounded in
// time; a request that starts on https follows no redirect to http. Replies are capped at a
// few MiB (a larger one fails the request) and decoded once, after the last byte arrived, so a
// character split across network packets comes out whole. A reply that ends on a redirect (not
// followed, or to a refused scheme) is a failure on every road. Failures show nothing: an empty
// text, false or 0.
#include <curl/curl.h>

#include <string>

class CCurlClient {
 public:
  // utf8: replies are decoded as UTF-8 (otherwise from the ANSI code page, also UTF-8 here).
  // ownsGlobalInit: this object starts libcurl for the process and stops it when destroyed.
  CCurlClient(bool utf8, bool ownsGlobalInit);
  ~CCurlClient();
  CCurlClient(const CCurlClient&) = delete;
  CCurlClient& operator=(const CCurlClient&) = delete;

  // GET with the back end's basic credential ([Credentials] BasicUser and BasicPassword), which
  // goes only over https or to a loopback host; 5 s to connect, 30 s in all.
  std::wstring GetWithBuiltInAuth(const std::wstring& url);
  // URL-encoded form POST of the text with "user:password" (none when both are empty); 5 s to
  // connect, 10 s in all. The reply goes to *reply whenever a handle could be made.
  bool PostForm(const std::wstring& url, const std::wstring& user, const std::wstring& password,
                const std::wstring& form, std::wstring* reply);
  // GETs with "user:password"; 20 s in all.
  std::wstring GetWithAuth(const std::wstring& url, const std::wstring& user,
                           const std::wstring& password);
  bool GetToString(const std::wstring& url, const std::wstring& user, const std::wstring& password,
                   std::wstring& reply);
  std::wstring GetToBuffer(const std::wstring& url, const std::wstring& user,
                           const std::wstring& password);

  // "CURLE_..." for the codes libcurl names that way, else a fixed text with the code.
  static std::wstring GetErrorText(int code);

  std::wstring responseText;  // reply of the request under way
  std::wstring bufferText;    // reply of GetToBuffer
  bool ownsGlobalInit;
  bool utf8;

 private:
  friend size_t CurlWriteToString(char*, size_t, size_t, void*);
  friend size_t CurlWriteToBuffer(char*, size_t, size_t, void*);

  // Runs one request; `target` collects the raw reply, decoded into `text` at the end.
  bool Run(const std::wstring& url, const std::string& userPassword, long timeoutSeconds,
           const std::string* form, bool toBuffer, bool* handleMade = nullptr);
  std::wstring Decode(const std::string& bytes) const;

  std::string rawResponse_;
  std::string rawBuffer_;
  bool overflow_ = false;  // the reply went over the cap: the request fails with no text
  std::string caBundle_;
};

// libcurl write callbacks; the user pointer is the CCurlClient. They keep the raw bytes.
size_t CurlWriteToString(char* data, size_t size, size_t count, void* client);
size_t CurlWriteToBuffer(char* data, size_t size, size_t count, void* client);

// UTF-8 bytes (length -1: up to the NUL) and a NUL-ended UTF-8 text as wide text.
std::wstring Utf8ChunkToCStringW(const char* bytes, int length);
std::wstring Utf8ToCStringW(const char* text);

// A small text from the URL: libcurl with the basic credential, then the plain socket (http:
// URLs only, 20 s), then the system's internet road (20 s to connect); the first non-empty
// text, or empty.
std::wstring FetchUrlText(const std::wstring& url, int utf8);
// Plain-socket GET of an http: URL (an https: URL gives empty at once, nothing sent); the
// reply body from its first "{" to its last "}", or empty. timeoutMs bounds the exchange
// (0: 20 s).
std::wstring GetStringFromUrl(const std::wstring& url, int timeoutMs);
// GET through the system's internet road: the environment's proxy, then direct when that gave
// nothing. At most the first 4096 bytes of the reply.
std::wstring InternetGetString(const std::wstring& url, int utf8, int connectTimeoutMs);
// URL-encoded form POST of the bytes: through CCurlClient when useCurl is set, else through the
// system's internet road. Nonzero when the POST went through; the reply goes to *reply.
int HttpPostForm(const std::wstring& url, const char* form, int length, std::wstring* reply,
                 int utf8, int useCurl);

// Verification on, with the "CaBundle" setting's certificates trusted beside the system's.
void ApplyTlsOptions(CURL* handle);
// A dotted IPv4 host is copied as it is (0); otherwise the address libcurl connects to (0), or
// libcurl's result code, -1 without a handle, -3 without a host.
int ResolveHostAddress(const char* host, std::string& address);
// One GET through the system's internet road, at most 4096 bytes decoded as UTF-8.
std::wstring InternetGetText(const std::wstring& url);
// GET with the given agent; the reply (as far as its Content-Length says) copied into buffer,
// cut to size characters with the NUL. True when the read succeeded.
bool InternetGetContent(const std::wstring& url, const std::wstring& agent, wchar_t* buffer,
                        size_t size);
