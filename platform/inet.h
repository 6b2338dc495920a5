#pragma once
// A small stand-in for the system's internet functions (open, open URL, read, connect, request,
// query, close, crack a URL), carried by libcurl. Every request honours the URL's scheme and
// port, speaks only http and https (also on redirects; a request that starts on https follows
// no redirect to http), verifies certificates, and is bounded in time: the connect time-out
// (default 20 s) plus a transfer limit (default 30 s). A reply is read whole when the request is
// made (at most 4 MiB: a larger one fails the request) and handed out by InternetReadFile.
//
// Access types: INTERNET_OPEN_TYPE_PRECONFIG uses the proxy the environment configures
// (http_proxy, https_proxy, all_proxy, no_proxy); INTERNET_OPEN_TYPE_DIRECT never uses a proxy.
#include <cstdint>
#include <string>

using HINTERNET = struct InternetHandle*;

inline constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;  // milliseconds
inline constexpr uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6;  // milliseconds, whole transfer
inline constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
inline constexpr uint16_t INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr uint16_t INTERNET_DEFAULT_HTTPS_PORT = 443;
inline constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr uint32_t INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
inline constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;

enum class InternetScheme { Unknown, Http, Https };

// The parts of an absolute URL. urlPath holds the path and query ("/" when empty); the
// fragment is dropped; the port is the URL's, else the scheme's default.
struct URL_COMPONENTSW {
  std::wstring scheme;  // lower case
  InternetScheme nScheme = InternetScheme::Unknown;
  std::wstring hostName;  // without brackets for an IPv6 address
  uint16_t nPort = 0;
  std::wstring urlPath;
};

// False for a text that is not "scheme://host[:port][/path]" (user information, blanks and
// control characters are refused too). Schemes other than http and https are cracked but
// marked Unknown.
bool InternetCrackUrlW(const std::wstring& url, URL_COMPONENTSW& parts);

HINTERNET InternetOpenW(const std::wstring& agent, uint32_t accessType);
bool InternetSetOptionW(HINTERNET internet, uint32_t option, uint32_t value);
// Extra trusted certificates (a PEM file) for the requests of this session, beside the system's.
bool InternetSetCaBundle(HINTERNET internet, const std::string& pemPath);

// GET of the URL (http or https only); null when the transfer failed. Extra header lines are
// "Name: value" lines separated by CR LF.
HINTERNET InternetOpenUrlW(HINTERNET internet, const std::wstring& url, const std::wstring& headers,
                           uint32_t flags);
// Copies up to toRead bytes of the reply not yet read; *read is 0 at the end.
bool InternetReadFile(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read);

// A connection to host:port; nothing is sent before HttpSendRequestW.
HINTERNET InternetConnectW(HINTERNET internet, const std::wstring& host, uint16_t port,
                           uint32_t service);
// A request on the connection: https with INTERNET_FLAG_SECURE, else plain http.
HINTERNET HttpOpenRequestW(HINTERNET connect, const std::wstring& verb, const std::wstring& path,
                           uint32_t flags);
// Sends the request with the header lines and body; true when a reply arrived.
bool HttpSendRequestW(HINTERNET request, const std::wstring& headers, const void* body,
                      uint32_t length);
// HTTP_QUERY_CONTENT_LENGTH (false when the reply had none) or HTTP_QUERY_STATUS_CODE, as text.
bool HttpQueryInfoW(HINTERNET request, uint32_t infoLevel, std::wstring& value);

// Closes any handle; closing a session or connection closes nothing that hangs off it, so
// close requests and connections first (as callers do).
bool InternetCloseHandle(HINTERNET handle);

// The proxy the environment configures, as the system reports it: access type 3 (named proxy)
// with a list "http=host:port https=host:port socks=host:port" of the entries set, or access
// type 1 (direct) and an empty list.
struct InternetProxyInfo {
  uint32_t accessType = 1;
  std::string proxyList;
  std::string autoConfigUrl;  // a proxy auto-configuration address, when one is configured
};
InternetProxyInfo InternetQueryProxy();
