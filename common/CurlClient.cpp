/*
 * Fetches small texts and posts forms over three roads: libcurl through CCurlClient, a raw HTTP
 * GET, and the WinINet-style calls. The request methods of CCurlClient all go through Run,
 * differing in credentials, timeout and the member that receives the reply. FetchUrlText tries the
 * three roads in turn until one gives text, while HttpPostForm picks its road from a flag. Replies
 * are gathered as bytes and decoded to wide text once the transfer has ended, so a character split
 * between two chunks stays whole.
 */
#include "common/CurlClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "common/CurlHttp.h"
#include "common/Log.h"
#include "common/ServiceSettings.h"
#include "platform/curl_tls.h"
#include "platform/inet.h"
#include "platform/raw_http.h"
#include "platform/text.h"

namespace {

constexpr long kConnectTimeoutSeconds = 5;
// Small texts and JSON replies; a larger reply fails the request.
constexpr size_t kMaxReplyBytes = 4u << 20;
constexpr size_t kInternetReadBytes = 4096;
constexpr int kFallbackTimeoutMs = 20000;

std::string Narrow(const std::wstring& wide) {
  // Text after an embedded zero character is cut off; without one, find gives npos and the whole
  // text is kept.
  return text::ToUtf8(std::wstring_view(wide).substr(0, wide.find(L'\0')));
}

std::string CaBundleSetting() { return text::ToUtf8(GetServiceSetting(L"Network", L"CaBundle")); }

size_t Append(std::string& target, bool& overflow, const char* data, size_t n) {
  // Tested before appending, so the stored reply stays within the limit. The flag lets Run tell
  // this stop from a network failure, since libcurl reports a short count as a write error.
  if (target.size() + n > kMaxReplyBytes) {
    overflow = true;
    return 0;  // ends the transfer
  }
  target.append(data, n);
  return n;
}

// Drops an incomplete UTF-8 sequence at the end of a text that was cut at a byte count.
void TrimPartialUtf8(std::string& bytes) {
  size_t i = bytes.size();
  size_t back = 0;
  // Steps back over the continuation bytes (10xxxxxx), at most four, to reach the byte that should
  // lead them.
  while (i > 0 && back < 4 && (static_cast<unsigned char>(bytes[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  if (i == 0) return;
  const unsigned char lead = static_cast<unsigned char>(bytes[i - 1]);
  const size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // Example: a text ending in E4 BD has one continuation byte where E4 needs two, so both bytes
  // go. With E4 BD A0 need equals back and nothing is cut.
  if (need > back) bytes.resize(i - 1);
}

// Lets unique_ptr close the handle on every way out, early returns and exceptions included.
struct InternetCloser {
  void operator()(InternetHandle* h) const { InternetCloseHandle(h); }
};
using InternetPtr = std::unique_ptr<InternetHandle, InternetCloser>;

InternetPtr OpenSession(const std::wstring& agent, uint32_t access, int connectTimeoutMs) {
  InternetPtr session(InternetOpenW(agent, access));
  if (!session) return session;
  // Zero leaves the connect timeout of the session as it is.
  if (connectTimeoutMs > 0) {
    InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT,
                       static_cast<uint32_t>(connectTimeoutMs));
  }
  InternetSetCaBundle(session.get(), CaBundleSetting());
  return session;
}

// GET through the internet road; false when it failed. At most maxBytes of the reply, or
// (maxBytes 0) as many as its Content-Length says.
bool InternetFetch(const std::wstring& url, const std::wstring& agent, uint32_t access,
                   int connectTimeoutMs, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  InternetPtr session = OpenSession(agent, access, connectTimeoutMs);
  if (!session) return false;
  // Declared after the session, so it is closed before it: locals are destroyed in reverse order.
  InternetPtr request(InternetOpenUrlW(session.get(), url, L"", 0));
  if (!request) return false;
  if (maxBytes == 0) {
    std::wstring length;
    maxBytes = kMaxReplyBytes;
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, length)) {
      // The announced length can lower the limit but not raise it above kMaxReplyBytes. Without
      // the header the full limit is used as the buffer size.
      maxBytes = std::min<size_t>(maxBytes, std::wcstoull(length.c_str(), nullptr, 10));
    }
  }
  bytes.resize(maxBytes);
  uint32_t read = 0;
  const bool ok =
      InternetReadFile(request.get(), bytes.data(), static_cast<uint32_t>(maxBytes), &read);
  // The buffer was sized for the largest reply; cut it to the bytes read, or to nothing after a
  // failure.
  bytes.resize(ok ? read : 0);
  return ok;
}

}  // namespace

// --- CCurlClient ---------------------------------------------------------------------------

CCurlClient::CCurlClient(bool utf8Flag, bool ownsInit) : ownsGlobalInit(ownsInit), utf8(utf8Flag) {
  // The init is paired with the cleanup in the destructor through ownsGlobalInit. The helper
  // functions further down pass false and leave libcurl's global state alone.
  if (ownsGlobalInit) curl_global_init(CURL_GLOBAL_ALL);
}

CCurlClient::~CCurlClient() {
  if (ownsGlobalInit) curl_global_cleanup();
}

std::wstring CCurlClient::Decode(const std::string& bytes) const {
  // The ANSI code page is UTF-8 here, so both settings of utf8 decode the same way.
  return Utf8ChunkToCStringW(bytes.data(), static_cast<int>(bytes.size()));
}

bool CCurlClient::Run(const std::wstring& url, const std::string& userPassword, long timeoutSeconds,
                      const std::string* form, bool toBuffer, bool* handleMade) {
  // The two reply pairs are separate, so a request into one leaves the other's text in place. The
  // raw bytes, overflow_ and caBundle_ belong to the running request, so one object must not run
  // two requests at the same time.
  std::string& raw = toBuffer ? rawBuffer_ : rawResponse_;
  std::wstring& text = toBuffer ? bufferText : responseText;
  raw.clear();
  text.clear();
  // Reports whether a request was attempted at all; PostForm uses it to decide whether to touch
  // the caller's reply.
  if (handleMade) *handleMade = false;
  overflow_ = false;
  CURL* h = curl_easy_init();
  if (!h) return false;
  if (handleMade) *handleMade = true;
  const std::string narrowUrl = Narrow(url);
  // Held in a member because the handle keeps a pointer to this text, which must stay valid until
  // the cleanup below.
  caBundle_ = CaBundleSetting();
  curl_easy_setopt(h, CURLOPT_URL, narrowUrl.c_str());
  CurlRestrictProtocols(h, narrowUrl);
  // Keeps libcurl from using signals for its timeouts, which would be a hazard in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
  CurlApplyTrust(h, &caBundle_);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, toBuffer ? &CurlWriteToBuffer : &CurlWriteToString);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // An empty user and an empty password join to ":", which stands for no credentials.
  if (userPassword != ":" && !userPassword.empty()) {
    // When the address does not qualify, the request still goes out, but without the credentials.
    if (CCurlHttp::MayCarryCredentials(narrowUrl)) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERPWD, userPassword.c_str());
    } else {
      DebugPrint(L"credentials are sent only over https or to loopback\n");
    }
  }
  if (form) {
    // Makes the request a POST. libcurl does not copy the body, so the form must outlive the
    // transfer; the explicit size spares it from looking for a terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
  }
  const CURLcode rc = curl_easy_perform(h);
  // Asked before the cleanup, because the answer comes from the handle.
  const bool redirected = rc == CURLE_OK && CurlEndedOnRedirect(h);
  curl_easy_cleanup(h);
  // Checked ahead of the result code: the partial reply is dropped, its memory given back, and the
  // text stays empty.
  if (overflow_) {
    DebugPrint(L"reply larger than %d bytes refused\n", static_cast<int>(kMaxReplyBytes));
    raw.clear();
    raw.shrink_to_fit();
    return false;
  }
  if (redirected) {  // not followed here: no answer
    raw.clear();
    return false;
  }
  // Callers that return the text alone cannot tell a failed transfer from a complete one;
  // GetToString and PostForm also pass on the success flag.
  text = Decode(raw);  // what arrived, also after a failure
  return rc == CURLE_OK;
}

std::wstring CCurlClient::GetWithBuiltInAuth(const std::wstring& url) {
  const std::string credential = text::ToUtf8(GetServiceSetting(L"Credentials", L"BasicUser")) +
                                 ":" +
                                 text::ToUtf8(GetServiceSetting(L"Credentials", L"BasicPassword"));
  // With both settings empty the credential is ":" and Run sends none.
  Run(url, credential, 30, nullptr, false);
  return responseText;
}

bool CCurlClient::PostForm(const std::wstring& url, const std::wstring& user,
                           const std::wstring& password, const std::wstring& form,
                           std::wstring* reply) {
  const std::string body = Narrow(form);
  bool handleMade = false;
  const bool ok = Run(url, Narrow(user) + ":" + Narrow(password), 10, &body, false, &handleMade);
  // Without a handle no request was made and the caller's text is left as it was; after a failed
  // transfer it receives what arrived.
  if (handleMade && reply) *reply = responseText;
  return ok;
}

std::wstring CCurlClient::GetWithAuth(const std::wstring& url, const std::wstring& user,
                                      const std::wstring& password) {
  Run(url, Narrow(user) + ":" + Narrow(password), 20, nullptr, false);
  return responseText;
}

bool CCurlClient::GetToString(const std::wstring& url, const std::wstring& user,
                              const std::wstring& password, std::wstring& reply) {
  const bool ok = Run(url, Narrow(user) + ":" + Narrow(password), 20, nullptr, false);
  reply = responseText;
  return ok;
}

std::wstring CCurlClient::GetToBuffer(const std::wstring& url, const std::wstring& user,
                                      const std::wstring& password) {
  Run(url, Narrow(user) + ":" + Narrow(password), 20, nullptr, true);
  return bufferText;
}

std::wstring CCurlClient::GetErrorText(int code) {
  const std::string name = CCurlHttp::GetErrorText(code);
  // An empty name means the code has no text of its own, so the number is shown instead.
  if (!name.empty()) return text::FromUtf8(name);
  return L"Curl Proceesing unsuccessful and return the code:" + std::to_wstring(code);
}

// libcurl calls this once per chunk and takes a return value other than size * count as an order
// to stop, which is also how a missing client ends the transfer.
size_t CurlWriteToString(char* data, size_t size, size_t count, void* client) {
  if (!client) return 0;
  auto* c = static_cast<CCurlClient*>(client);
  return Append(c->rawResponse_, c->overflow_, data, size * count);
}

size_t CurlWriteToBuffer(char* data, size_t size, size_t count, void* client) {
  if (!client) return 0;
  auto* c = static_cast<CCurlClient*>(client);
  return Append(c->rawBuffer_, c->overflow_, data, size * count);
}

std::wstring Utf8ChunkToCStringW(const char* bytes, int length) {
  if (!bytes) return {};
  // A negative length marks zero-terminated text, which is how Utf8ToCStringW calls it.
  const size_t n = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
  return text::FromUtf8(std::string_view(bytes, n));
}

std::wstring Utf8ToCStringW(const char* utf8) { return Utf8ChunkToCStringW(utf8, -1); }

// --- The fetch chain and the form post ------------------------------------------------------

std::wstring FetchUrlText(const std::wstring& url, int utf8) {
  std::wstring text;
  {
    CCurlClient client(utf8 != 0, false);
    // The inner block destroys the client, and its reply buffers, before the fallbacks run.
    text = client.GetWithBuiltInAuth(url);
  }
  // Empty text is the sign to go on, so a successful but empty reply also leads to the next road.
  // The roads differ in what they return: this one gives the part in braces, the last at most
  // kInternetReadBytes bytes.
  if (text.empty()) text = GetStringFromUrl(url, kFallbackTimeoutMs);
  if (text.empty()) text = InternetGetString(url, utf8, kFallbackTimeoutMs);
  return text;
}

std::wstring GetStringFromUrl(const std::wstring& url, int timeoutMs) {
  try {
    RawHttpReply reply;
    // A redirect is not followed on this road: it is no answer.
    if (!RawHttpGet(Narrow(url), timeoutMs, reply) || reply.status / 100 == 3) return {};
    const size_t open = reply.body.find('{');
    if (open == std::string::npos) return {};
    // Keeps the span from the first opening to the last closing brace: ok{"a":1} has them at 2 and
    // 8, giving the 7 characters {"a":1}. A reply without such a pair counts as no answer.
    const size_t close = reply.body.rfind('}');
    if (close == std::string::npos || close < open) return {};
    return Utf8ChunkToCStringW(reply.body.data() + open, static_cast<int>(close - open + 1));
  } catch (...) {
    WriteLog(L"GetStringFromUrl except.");
    return {};
  }
}

std::wstring InternetGetString(const std::wstring& url, int utf8, int connectTimeoutMs) {
  std::string bytes;
  InternetFetch(url, L"", INTERNET_OPEN_TYPE_PRECONFIG, connectTimeoutMs, kInternetReadBytes,
                bytes);
  // A second, direct try only helps when the first one went through a proxy.
  if (bytes.empty() && InternetQueryProxy().accessType == 3) {
    InternetFetch(url, L"", INTERNET_OPEN_TYPE_DIRECT, connectTimeoutMs, kInternetReadBytes, bytes);
  }
  // The read stops at a byte count, which may fall inside a character.
  TrimPartialUtf8(bytes);
  return Utf8ChunkToCStringW(bytes.data(), static_cast<int>(bytes.size()));
}

int HttpPostForm(const std::wstring& url, const char* form, int length, std::wstring* reply,
                 int utf8, int useCurl) {
  if (useCurl) {
    const std::wstring formText =
        form && length > 0 ? Utf8ChunkToCStringW(form, length) : std::wstring();
    CCurlClient client(utf8 != 0, false);
    // On this road 1 means the whole transfer succeeded; on the one below it means the request was
    // sent.
    return client.PostForm(url, L"", L"", formText, reply) ? 1 : 0;
  }
  // Kept outside the try block, so an exception while reading the reply still returns 1 for a
  // request already sent.
  int result = 0;
  try {
    URL_COMPONENTSW parts;
    if (!InternetCrackUrlW(url, parts) || parts.nScheme == InternetScheme::Unknown) return 0;
    // Session, connection and request are declared in this order so that they close in reverse,
    // the request first.
    InternetPtr session = OpenSession(L"", INTERNET_OPEN_TYPE_PRECONFIG, 0);
    if (!session) return 0;
    InternetPtr connection(
        InternetConnectW(session.get(), parts.hostName, parts.nPort, INTERNET_SERVICE_HTTP));
    if (!connection) return 0;
    // The connection is opened with the same service type for both schemes; this flag is what
    // selects TLS for https.
    const uint32_t flags = INTERNET_FLAG_EXISTING_CONNECT |
                           (parts.nScheme == InternetScheme::Https ? INTERNET_FLAG_SECURE : 0);
    InternetPtr request(HttpOpenRequestW(connection.get(), L"POST", parts.urlPath, flags));
    if (!request) return 0;
    // A null form or a length of zero or less sends an empty body.
    const uint32_t bodyLength = form && length > 0 ? static_cast<uint32_t>(length) : 0;
    result = HttpSendRequestW(request.get(), L"Content-Type: application/x-www-form-urlencoded",
                              form, bodyLength)
                 ? 1
                 : 0;
    // The reply is filled when a nonzero Content-Length is present and the read succeeds.
    // Otherwise the caller's text keeps its old content and the result stays 1.
    if (result && reply) {
      std::wstring lengthText;
      if (HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, lengthText)) {
        const size_t n =
            std::min<size_t>(std::wcstoull(lengthText.c_str(), nullptr, 10), kMaxReplyBytes);
        if (n) {
          std::string bytes(n, '\0');
          uint32_t read = 0;
          if (InternetReadFile(request.get(), bytes.data(), static_cast<uint32_t>(n), &read)) {
            bytes.resize(read);
            *reply = Utf8ChunkToCStringW(bytes.data(), static_cast<int>(bytes.size()));
          }
        }
      }
    }
  } catch (...) {
  }
  return result;
}

// --- Pieces without a caller in the running program ----------------------------------------

void ApplyTlsOptions(CURL* handle) {
  if (!handle) return;
  // The handle keeps a pointer to the path: keep every path handed out alive (set nodes stay put).
  static std::mutex lock;
  static std::set<std::string> paths;
  const std::string* path = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Inserting an equal path returns the node already there, so the set grows once per different
    // setting. Nothing is erased, which keeps the pointer valid after the lock is released.
    path = &*paths.insert(CaBundleSetting()).first;
  }
  CurlApplyTrust(handle, path);
}

int ResolveHostAddress(const char* host, std::string& address) {
  // Return values: 0 for success, -3 for a missing name, -1 when no handle could be made,
  // otherwise the libcurl code.
  if (!host || !*host) return -3;
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(host, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a <= 255 && b <= 255 &&
      c <= 255 && d <= 255) {
    address = host;
    return 0;
  }
  CURL* h = curl_easy_init();
  if (!h) return -1;
  const std::string url = std::string("http://") + host + "/";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Connects without sending a request, so the address is the one really reached. The host must
  // therefore accept connections on port 80, not merely have a DNS entry.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) {
    char* ip = nullptr;
    // The text belongs to the handle and is gone after the cleanup, so it is copied here.
    if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) address = ip;
  }
  curl_easy_cleanup(h);
  return static_cast<int>(rc);
}

std::wstring InternetGetText(const std::wstring& url) {
  std::string bytes;
  // Makes a single try with no connect timeout set, unlike InternetGetString, which can repeat the
  // request directly.
  InternetFetch(url, L"", INTERNET_OPEN_TYPE_PRECONFIG, 0, kInternetReadBytes, bytes);
  TrimPartialUtf8(bytes);
  return Utf8ChunkToCStringW(bytes.data(), static_cast<int>(bytes.size()));
}

bool InternetGetContent(const std::wstring& url, const std::wstring& agent, wchar_t* buffer,
                        size_t size) {
  std::string bytes;
  // A limit of 0 lets Content-Length decide how much is read.
  if (!InternetFetch(url, agent, INTERNET_OPEN_TYPE_PRECONFIG, 0, 0, bytes)) return false;
  if (buffer && size) {
    const std::wstring text = Utf8ChunkToCStringW(bytes.data(), static_cast<int>(bytes.size()));
    // The size counts wide characters and one is kept for the terminator: with size 5, "abcdef" is
    // stored as "abcd". Without a buffer the call just reports whether the fetch worked.
    const size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = L'\0';
  }
  return true;
}
