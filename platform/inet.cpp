/*
 * Provides WinINet-style calls on top of libcurl, with one handle struct serving as session,
 * connection or request. Work goes from session to connection to request, or straight from session
 * to request with InternetOpenUrlW, and each step copies the settings of the handle before it.
 * Perform runs the whole transfer before it returns and stores the reply in the request, from
 * which InternetReadFile and HttpQueryInfoW then answer. The caller owns each returned handle and
 * must pass it to InternetCloseHandle once. Nothing here locks, so threads must not use the same
 * handle at the same time.
 */
#include "platform/inet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>

#include "platform/curl_tls.h"
#include "platform/text.h"

// The kind decides which fields count, and the public calls check it before they use a handle.
// Because handles are copied whole, a setting changed on a session does not reach connections or
// requests already made from it.
struct InternetHandle {
  enum class Kind { Session, Connection, Request } kind = Kind::Session;
  // Session.
  uint32_t accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  long connectTimeoutMs = 20000;
  long transferTimeoutMs = 30000;
  std::string caBundle;
  // Connection (copies of the session's settings, so closing the session first is harmless).
  std::wstring host;
  uint16_t port = 0;
  // Request.
  std::string url;
  std::string verb;
  bool haveReply = false;
  long status = 0;
  bool haveLength = false;
  // Meaningful only while haveLength is true; without a length from the server it holds -1.
  curl_off_t contentLength = 0;
  std::string body;
  // Never exceeds body.size(), which lets InternetReadFile subtract the two without wrapping.
  size_t readPos = 0;
};

namespace {

// Replies are small texts; a larger one fails the request.
constexpr size_t kMaxReplyBytes = 4u << 20;

struct Collector {
  std::string* body;
  bool overflow = false;
};

// Called by curl for each piece of the reply. The size is checked before appending, so the body
// never grows past 4194304 bytes; a reply of exactly that size still passes.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* c = static_cast<Collector*>(target);
  const size_t n = size * count;
  if (c->body->size() + n > kMaxReplyBytes) {
    c->overflow = true;
    return 0;  // ends the transfer
  }
  c->body->append(data, n);
  return n;
}

// Used on text that ends up in a URL or a request line, where a blank or line break would split
// it.
bool HasControlOrBlank(const std::wstring& s) {
  return std::any_of(s.begin(), s.end(), [](wchar_t c) { return c <= 0x20 || c == 0x7F; });
}

// Five digits at most keep v at or below 99999, so it cannot overflow before the range check.
// "8080" passes, "0" and "70000" fail, and port is written only on success.
bool IsPortText(const std::wstring& s, uint16_t& port) {
  if (s.empty() || s.size() > 5) return false;
  unsigned long v = 0;
  for (wchar_t c : s) {
    if (c < L'0' || c > L'9') return false;
    v = v * 10 + static_cast<unsigned long>(c - L'0');
  }
  if (v == 0 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

// Performs one transfer for a request handle with the settings of its session.
bool Perform(InternetHandle* request, const InternetHandle& session, const std::string& headers,
             const void* body, uint32_t length) {
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return false;
  // Collect appends, so the text of an earlier send has to go first, and reading restarts at the
  // beginning.
  request->body.clear();
  request->readPos = 0;
  Collector collector{&request->body};
  curl_easy_setopt(h.get(), CURLOPT_URL, request->url.c_str());
  CurlRestrictProtocols(h.get(), request->url);
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, session.connectTimeoutMs);
  // curl's total limit includes the time spent connecting, hence the sum: 20000 + 30000 = 50000 ms
  // with the defaults.
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS,
                   session.connectTimeoutMs + session.transferTimeoutMs);
  // The asterisk matches every host and so turns proxies off; otherwise curl follows the proxy
  // environment variables.
  if (session.accessType == INTERNET_OPEN_TYPE_DIRECT)
    curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");
  CurlApplyTrust(h.get(), &session.caBundle);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &collector);
  curl_slist* list = nullptr;
  size_t start = 0;
  // Splits at line ends and skips empty lines: "A: 1\r\nB: 2\r\n" gives "A: 1" and "B: 2", then
  // start reaches 12 and the loop ends. A last line without a line end is taken too.
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    if (end > start) list = curl_slist_append(list, headers.substr(start, end - start).c_str());
    start = end + 2;
  }
  if (list) curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list);
  if (request->verb == "POST") {
    curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
    // curl does not copy these bytes, so they must stay valid until the transfer ends. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body ? static_cast<const char*>(body) : "");
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body ? length : 0));
  } else if (request->verb != "GET") {
    curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, request->verb.c_str());
  }
  const CURLcode rc = curl_easy_perform(h.get());
  // curl only borrows the header list, so it can be freed no earlier than this.
  curl_slist_free_all(list);
  // By default curl also reports success for a reply such as 404, so callers have to look at the
  // status themselves.
  if (rc != CURLE_OK || collector.overflow || CurlEndedOnRedirect(h.get())) {
    request->body.clear();
    request->body.shrink_to_fit();
    return false;
  }
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &request->status);
  curl_off_t lengthHeader = -1;
  curl_easy_getinfo(h.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &lengthHeader);
  request->haveLength = lengthHeader >= 0;
  request->contentLength = lengthHeader;
  request->haveReply = true;
  return true;
}

InternetHandle* Session(HINTERNET h) {
  return h && h->kind == InternetHandle::Kind::Session ? h : nullptr;
}

std::string ToNarrow(const std::wstring& s) { return text::ToUtf8(s); }

}  // namespace

bool InternetCrackUrlW(const std::wstring& url, URL_COMPONENTSW& parts) {
  const size_t colon = url.find(L"://");
  if (colon == std::wstring::npos || colon == 0 || HasControlOrBlank(url)) return false;
  URL_COMPONENTSW out;
  out.scheme = url.substr(0, colon);
  for (auto& c : out.scheme) {
    if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
    c = static_cast<wchar_t>(std::towlower(c));
  }
  out.nScheme = out.scheme == L"http"    ? InternetScheme::Http
                : out.scheme == L"https" ? InternetScheme::Https
                                         : InternetScheme::Unknown;
  const size_t authorityStart = colon + 3;
  size_t authorityEnd = url.find_first_of(L"/?#", authorityStart);
  if (authorityEnd == std::wstring::npos) authorityEnd = url.size();
  const std::wstring authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // User information before the host is refused, so an "@" can never shift which part is taken as
  // the host.
  if (authority.empty() || authority.find(L'@') != std::wstring::npos) return false;
  std::wstring portText;
  bool hasPort = false;
  // An IPv6 address contains colons itself, so its port is looked for only behind the bracket:
  // "[::1]:8080" gives host "::1" and port text "8080".
  if (authority[0] == L'[') {
    const size_t close = authority.find(L']');
    if (close == std::wstring::npos || close == 1) return false;
    out.hostName = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != L':') return false;
      portText = authority.substr(close + 2);
      hasPort = true;
    }
  } else {
    const size_t portColon = authority.find(L':');
    // Without a colon the whole authority is the host. "host:" fails later, since an empty port
    // text is refused.
    out.hostName = authority.substr(0, portColon);
    if (portColon != std::wstring::npos) {
      portText = authority.substr(portColon + 1);
      hasPort = true;
    }
  }
  if (out.hostName.empty()) return false;
  if (hasPort) {
    if (!IsPortText(portText, out.nPort)) return false;
  } else {
    out.nPort = out.nScheme == InternetScheme::Https ? INTERNET_DEFAULT_HTTPS_PORT
                                                     : INTERNET_DEFAULT_HTTP_PORT;
  }
  std::wstring rest = url.substr(authorityEnd);
  rest = rest.substr(0, rest.find(L'#'));
  if (rest.empty() || rest[0] == L'?') rest.insert(0, L"/");
  out.urlPath = rest;
  parts = out;
  return true;
}

// The first argument is ignored, and an access type other than direct is treated as preconfigured.
HINTERNET InternetOpenW(const std::wstring&, uint32_t accessType) {
  auto* h = new InternetHandle;
  h->kind = InternetHandle::Kind::Session;
  h->accessType = accessType == INTERNET_OPEN_TYPE_DIRECT ? INTERNET_OPEN_TYPE_DIRECT
                                                          : INTERNET_OPEN_TYPE_PRECONFIG;
  return h;
}

// Accepts sessions only. Zero is refused, and larger values are capped at 600000 ms for connecting
// and 3600000 ms for receiving, which keeps their sum well within a long.
bool InternetSetOptionW(HINTERNET internet, uint32_t option, uint32_t value) {
  InternetHandle* s = Session(internet);
  if (!s || value == 0) return false;
  if (option == INTERNET_OPTION_CONNECT_TIMEOUT) {
    s->connectTimeoutMs = static_cast<long>(std::min<uint32_t>(value, 10 * 60 * 1000));
    return true;
  }
  if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) {
    s->transferTimeoutMs = static_cast<long>(std::min<uint32_t>(value, 60 * 60 * 1000));
    return true;
  }
  return false;
}

bool InternetSetCaBundle(HINTERNET internet, const std::string& pemPath) {
  InternetHandle* s = Session(internet);
  if (!s) return false;
  s->caBundle = pemPath;
  return true;
}

// The URL is split only to check it; the text sent is the caller's own, without the fragment. The
// transfer is finished on return, so a handle from here already has its reply, and a failed
// request is freed.
HINTERNET InternetOpenUrlW(HINTERNET internet, const std::wstring& url, const std::wstring& headers,
                           uint32_t) {
  InternetHandle* s = Session(internet);
  URL_COMPONENTSW parts;
  if (!s || !InternetCrackUrlW(url, parts) || parts.nScheme == InternetScheme::Unknown)
    return nullptr;
  auto request = std::make_unique<InternetHandle>(*s);
  request->kind = InternetHandle::Kind::Request;
  request->url = ToNarrow(url.substr(0, url.find(L'#')));
  request->verb = "GET";
  if (!Perform(request.get(), *s, ToNarrow(headers), nullptr, 0)) return nullptr;
  return request.release();
}

// The end of the reply shows as true with *read at 0. A 10-byte body read with toRead 4 gives 4,
// 4, 2 and then 0.
bool InternetReadFile(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read) {
  if (read) *read = 0;
  if (!request || request->kind != InternetHandle::Kind::Request || !request->haveReply || !read ||
      (!buffer && toRead)) {
    return false;
  }
  const size_t n = std::min<size_t>(toRead, request->body.size() - request->readPos);
  if (n) std::memcpy(buffer, request->body.data() + request->readPos, n);
  request->readPos += n;
  *read = static_cast<uint32_t>(n);
  return true;
}

HINTERNET InternetConnectW(HINTERNET internet, const std::wstring& host, uint16_t port,
                           uint32_t service) {
  InternetHandle* s = Session(internet);
  // The host is later pasted into a URL, where one of these characters would change where the host
  // ends.
  if (!s || host.empty() || HasControlOrBlank(host) ||
      host.find_first_of(L"/@?#") != std::wstring::npos || service != INTERNET_SERVICE_HTTP) {
    return nullptr;
  }
  auto* c = new InternetHandle(*s);
  c->kind = InternetHandle::Kind::Connection;
  c->host = host;
  // A port of 0 is kept as it is; HttpOpenRequestW replaces it once it knows whether the request
  // is secure.
  c->port = port;
  return c;
}

// Only builds the URL and copies the connection's settings; nothing is sent before
// HttpSendRequestW.
HINTERNET HttpOpenRequestW(HINTERNET connect, const std::wstring& verb, const std::wstring& path,
                           uint32_t flags) {
  if (!connect || connect->kind != InternetHandle::Kind::Connection) return nullptr;
  const std::wstring method = verb.empty() ? L"GET" : verb;
  if (HasControlOrBlank(method) || HasControlOrBlank(path)) return nullptr;
  const bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
  uint16_t port = connect->port;
  if (port == 0) port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  std::wstring host = connect->host;
  // A colon can only mean an IPv6 address here, so the connection's host must come without
  // brackets: "::1" becomes "[::1]".
  if (host.find(L':') != std::wstring::npos) host = L"[" + host + L"]";
  std::wstring target = path.empty() ? L"/" : path;
  if (target[0] != L'/') target.insert(0, L"/");
  auto* r = new InternetHandle(*connect);
  r->kind = InternetHandle::Kind::Request;
  r->url =
      ToNarrow((secure ? L"https://" : L"http://") + host + L":" + std::to_wstring(port) + target);
  r->verb = ToNarrow(method);
  return r;
}

bool HttpSendRequestW(HINTERNET request, const std::wstring& headers, const void* body,
                      uint32_t length) {
  if (!request || request->kind != InternetHandle::Kind::Request) return false;
  // The request carries its own copy of the session's settings, so it serves as the session too.
  return Perform(request, *request, ToNarrow(headers), body, length);
}

// Hands numbers over as decimal text and leaves value untouched when it returns false.
bool HttpQueryInfoW(HINTERNET request, uint32_t infoLevel, std::wstring& value) {
  if (!request || request->kind != InternetHandle::Kind::Request || !request->haveReply)
    return false;
  if (infoLevel == HTTP_QUERY_CONTENT_LENGTH) {
    if (!request->haveLength) return false;
    value = std::to_wstring(static_cast<long long>(request->contentLength));
    return true;
  }
  if (infoLevel == HTTP_QUERY_STATUS_CODE) {
    value = std::to_wstring(request->status);
    return true;
  }
  return false;
}

// Frees this handle alone; handles made from it hold copies and stay usable.
bool InternetCloseHandle(HINTERNET handle) {
  if (!handle) return false;
  delete handle;
  return true;
}

InternetProxyInfo InternetQueryProxy() {
  InternetProxyInfo info;
  auto env = [](const char* lower, const char* upper) -> std::string {
    const char* v = std::getenv(lower);
    // A lower-case variable that is set but empty counts as unset, so the upper-case one is tried.
    if (!v || !*v) v = std::getenv(upper);
    return v ? v : "";
  };
  // "scheme://host:port/" or "host:port" -> "host:port".
  auto address = [](std::string v) {
    const size_t sep = v.find("://");
    if (sep != std::string::npos) v = v.substr(sep + 3);
    v = v.substr(0, v.find('/'));
    const size_t at = v.rfind('@');  // credentials in a proxy address are not reported
    if (at != std::string::npos) v = v.substr(at + 1);
    return v;
  };
  const std::string http = env("http_proxy", "HTTP_PROXY");
  const std::string https = env("https_proxy", "HTTPS_PROXY");
  const std::string all = env("all_proxy", "ALL_PROXY");
  std::string list;
  auto add = [&list](const char* scheme, const std::string& a) {
    if (a.empty()) return;
    if (!list.empty()) list += ' ';
    list += std::string(scheme) + "=" + a;
  };
  add("http", address(http));
  add("https", address(https));
  // A socks address gets its own entry beside the others, while another kind only stands in for a
  // missing http proxy.
  if (all.rfind("socks", 0) == 0)
    add("socks", address(all));
  else if (!all.empty() && http.empty())
    add("http", address(all));
  info.autoConfigUrl = env("auto_proxy", "AUTO_PROXY");
  if (!list.empty()) {
    info.accessType = 3;
    info.proxyList = list;
  }
  return info;
}
