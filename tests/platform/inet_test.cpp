/*
 * Tests the WinINet-style calls at two levels. URL splitting is checked on plain strings, with no
 * network; requests go through session, connection and request handles to a scripted server on the
 * local machine, which keeps what it received for the checks afterwards.
 */
#include "platform/inet.h"

#include <gtest/gtest.h>

#include "support/ScriptedHttpServer.h"

using testsupport::ScriptedHttpServer;

namespace {

// The fragment is dropped, a missing path becomes / and a bare query gains one, so ?x turns into
// /?x. An unknown scheme is still split and gets port 80. Credentials, port 0, ports above 65535,
// spaces and line breaks make the whole URL fail.
TEST(InternetCrackUrl, PartsPortsAndRefusals) {
  struct Case {
    std::wstring url;
    bool ok;
    InternetScheme scheme;
    std::wstring host;
    uint16_t port;
    std::wstring path;
  } cases[] = {
      {L"http://example.test/a?b=1#top", true, InternetScheme::Http, L"example.test", 80,
       L"/a?b=1"},
      {L"HTTPS://Example.test", true, InternetScheme::Https, L"Example.test", 443, L"/"},
      {L"https://127.0.0.1:8443?x", true, InternetScheme::Https, L"127.0.0.1", 8443, L"/?x"},
      {L"http://[::1]:81/p", true, InternetScheme::Http, L"::1", 81, L"/p"},
      {L"ftp://host/file", true, InternetScheme::Unknown, L"host", 80, L"/file"},
      {L"http://user:pw@host/", false, {}, L"", 0, L""},
      {L"http://host:0/", false, {}, L"", 0, L""},
      {L"http://host:70000/", false, {}, L"", 0, L""},
      {L"http://host/a b", false, {}, L"", 0, L""},
      {L"http://host/a\r\nX: y", false, {}, L"", 0, L""},
      {L"host/path", false, {}, L"", 0, L""},
      {L"http:///path", false, {}, L"", 0, L""},
  };
  for (const auto& c : cases) {
    URL_COMPONENTSW parts;
    ASSERT_EQ(InternetCrackUrlW(c.url, parts), c.ok) << std::string(c.url.begin(), c.url.end());
    // The remaining columns of a refused row are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(parts.nScheme, c.scheme);
    EXPECT_EQ(parts.hostName, c.host);
    EXPECT_EQ(parts.nPort, c.port);
    EXPECT_EQ(parts.urlPath, c.path);
  }
}

TEST(InternetRequests, PostGoesToTheGivenPortAndReportsTheLength) {
  ScriptedHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", "{\"r\":1}"});
  HINTERNET session = InternetOpenW(L"", INTERNET_OPEN_TYPE_DIRECT);
  ASSERT_TRUE(session);
  EXPECT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, 3000));
  HINTERNET connection = InternetConnectW(
      session, L"127.0.0.1", static_cast<uint16_t>(server.port()), INTERNET_SERVICE_HTTP);
  HINTERNET request =
      HttpOpenRequestW(connection, L"POST", L"/form.ashx", INTERNET_FLAG_EXISTING_CONNECT);
  ASSERT_TRUE(request);
  const std::string body = "a=1&b=%20";
  ASSERT_TRUE(HttpSendRequestW(request, L"Content-Type: application/x-www-form-urlencoded",
                               body.data(), static_cast<uint32_t>(body.size())));
  std::wstring length;
  ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, length));
  EXPECT_EQ(length, L"7");
  // Zeroed and longer than the 7-byte body, so the text is still terminated when it is compared as
  // a C string.
  char buffer[16] = {};
  uint32_t read = 0;
  ASSERT_TRUE(InternetReadFile(request, buffer, 5, &read));
  // Continues behind the first piece, of at most 5 bytes. buffer + read is worked out before the
  // call overwrites read with the new count.
  ASSERT_TRUE(InternetReadFile(request, buffer + read, 10, &read));
  EXPECT_STREQ(buffer, "{\"r\":1}");
  // The end of the body is a successful read of 0 bytes, not a failure.
  ASSERT_TRUE(InternetReadFile(request, buffer, 10, &read));
  EXPECT_EQ(read, 0u);
  const std::string received = server.requests().at(0);
  EXPECT_EQ(received.rfind("POST /form.ashx HTTP/1.1\r\n", 0), 0u) << received;
  EXPECT_NE(received.find("Content-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  // The body must arrive as given, with %20 neither decoded nor escaped again.
  EXPECT_EQ(received.substr(received.size() - body.size()), body);
  // Closed from the innermost handle outwards: request, connection, session.
  for (HINTERNET h : {request, connection, session}) EXPECT_TRUE(InternetCloseHandle(h));
}

// InternetCrackUrlW accepts an ftp address, so refusing to open one is a rule of its own.
TEST(InternetRequests, OnlyHttpAndHttpsAreOpened) {
  HINTERNET session = InternetOpenW(L"", INTERNET_OPEN_TYPE_PRECONFIG);
  for (const wchar_t* url : {L"file:///etc/passwd", L"ftp://127.0.0.1/", L"not a url"}) {
    EXPECT_EQ(InternetOpenUrlW(session, url, L"", 0), nullptr);
  }
  InternetCloseHandle(session);
}

}  // namespace
