/*
 * Runs the text-fetching and form-posting calls against loopback servers and checks both the text
 * they return and the requests they make. The fixture points the global data folder at a scratch
 * folder, so the credential sent by the libcurl road comes from a known service.ini. TestServer is
 * used where the parsed request matters, since its handlers can record headers and bodies.
 * ScriptedHttpServer is used where the exact bytes and their split into parts matter. Handlers run
 * on the server's thread, so what they record is shared with the test body under a mutex.
 */
#include "common/CurlClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "common/ProxyConfig.h"
#include "common/support/TestServer.h"
#include "support/ScriptedHttpServer.h"

using common_test::TempDir;
using common_test::TestServer;
using testsupport::ScriptedHttpServer;

namespace {

// Widens byte by byte without decoding, so it is right for ASCII only. The URLs and expected texts
// passed through it here are ASCII; texts with other characters are written as wide literals
// instead.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Points the data folder at a scratch folder whose service.ini holds a basic credential.
class CurlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CurlGlobalInit(); }
  void SetUp() override {
    // The data folder is a process-wide global, so the old value is kept here and put back in
    // TearDown. Without that, later tests in the same process would go on reading this test's
    // service.ini.
    savedDataFolder_ = g_appDataFolder;
    g_appDataFolder = W(dir_.str());
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the test body makes its first request.
    std::ofstream(dir_.path() / "service.ini")
        << "[Credentials]\nBasicUser=user\nBasicPassword=secret\n";
  }
  void TearDown() override { g_appDataFolder = savedDataFolder_; }

  TempDir dir_;
  std::wstring savedDataFolder_;
};

TEST_F(CurlClientTest, FetchUrlTextTakesTheFirstRoadThatGivesText) {
  // The libcurl road carries the credential, the internet road sends "Accept", the plain
  // socket sends neither: the server answers each road as the case says.
  struct Case {
    const char* name;
    std::string curl, socket, inet, expected;
  } cases[] = {
      {"libcurl text wins", "1.0.9", "{\"road\":\"socket\"}", "inet", "1.0.9"},
      {"socket when libcurl is empty", "", "x {\"road\":\"socket\"} y", "inet",
       "{\"road\":\"socket\"}"},
      {"internet road when the socket finds no object", "", "1.0.9", "from inet", "from inet"},
      {"every road empty", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // A fresh server and an empty list for each case keep the request count below from including
    // an earlier case.
    TestServer server;
    std::mutex m;
    std::vector<std::string> roads;
    server.server().Get("/version", [&](const httplib::Request& q, httplib::Response& r) {
      std::string road = q.has_header("Authorization") ? "curl"
                         : q.has_header("Accept")      ? "inet"
                                                       : "socket";
      if (road == "curl") {
        // The value is the Base64 form of "user:secret", the pair written by SetUp.
        EXPECT_EQ(q.get_header_value("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
      }
      {
        std::lock_guard lock(m);
        roads.push_back(road);
      }
      r.set_content(road == "curl" ? c.curl : road == "socket" ? c.socket : c.inet, "text/plain");
    });
    server.Start();
    EXPECT_EQ(FetchUrlText(W(server.Url("/version")), 0), W(c.expected)) << c.name;
    std::lock_guard lock(m);
    EXPECT_EQ(roads.front(), "curl") << c.name;
    // The number of requests shows where the search stopped: 1 when libcurl gave text, 2 when the
    // socket road found an object, otherwise 3. In the third case libcurl gives nothing and
    // "1.0.9" holds no braces, so the internet road is asked as well.
    EXPECT_EQ(roads.size(), c.curl.empty() ? (c.expected == "{\"road\":\"socket\"}" ? 2u : 3u) : 1u)
        << c.name;
  }
}

TEST_F(CurlClientTest, HttpsUrlNeverReachesThePlainPort) {
  // A listener on the plain HTTP port when this machine lets the test have it, and one on the
  // URL's own port that speaks plain HTTP only.
  ScriptedHttpServer port80(80,
                            {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"in\":\"clear\"}"});
  ScriptedHttpServer plain({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"in\":\"clear\"}"});
  const std::wstring onItsPort =
      L"https://127.0.0.1:" + std::to_wstring(plain.port()) + L"/version";
  EXPECT_EQ(FetchUrlText(L"https://127.0.0.1/version", 0), L"");
  EXPECT_EQ(FetchUrlText(onItsPort, 0), L"");
  // The socket road is also called directly, because an empty result from FetchUrlText alone would
  // not tell which road had refused the URL.
  EXPECT_EQ(GetStringFromUrl(onItsPort, 2000), L"");
  if (port80.listening()) {
    EXPECT_EQ(port80.connections(), 0);
  }
  // TLS attempts reach the URL's port, but no plain request was ever read there.
  for (const std::string& request : plain.requests())
    EXPECT_EQ(request.find("GET "), std::string::npos);
}

TEST_F(CurlClientTest, ReplyIsDecodedAfterTheLastPacket) {
  // "é" is split between two packets; each road must still give it whole.
  const std::vector<std::string> parts = {
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"n\":\"\xC3", "\xA9\"}"};
  {
    ScriptedHttpServer server(parts);
    CCurlClient client(true, false);
    EXPECT_EQ(client.GetWithAuth(W(server.Url("/")), L"", L""), L"{\"n\":\"\u00E9\"}");
    EXPECT_EQ(client.responseText, L"{\"n\":\"\u00E9\"}");
    // The same client is used again, so its second result must hold the new reply alone and not
    // the first one with the second appended.
    ScriptedHttpServer again(parts);
    EXPECT_EQ(client.GetToBuffer(W(again.Url("/")), L"", L""), L"{\"n\":\"\u00E9\"}");
  }
  {
    ScriptedHttpServer server(parts);
    EXPECT_EQ(GetStringFromUrl(W(server.Url("/")), 30000), L"{\"n\":\"\u00E9\"}");
  }
  {
    ScriptedHttpServer server(parts);
    EXPECT_EQ(InternetGetString(W(server.Url("/")), 1, 30000), L"{\"n\":\"\u00E9\"}");
  }
}

// The nested case fails if the cut is made at the first closing brace, which would give
// {"a":{"b":1} without its last brace. In "} only {" both braces are present but in the wrong
// order, and that counts as no object.
TEST_F(CurlClientTest, GetStringFromUrlKeepsExactlyTheJsonObject) {
  struct Case {
    std::string body, expected;
  } cases[] = {
      {"before {\"a\":{\"b\":1}} after", "{\"a\":{\"b\":1}}"},
      {"1.0.9", ""},
      {"} only {", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server(
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n",
         c.body});
    EXPECT_EQ(GetStringFromUrl(W(server.Url("/x")), 30000), W(c.expected)) << c.body;
  }
}

// The reply has 5000 characters and 4096 come back. The cut is silent, so a caller cannot tell a
// shortened text from a whole one by the result alone.
TEST_F(CurlClientTest, InternetGetStringCutsALongReply) {
  const std::string body(5000, 'a');
  ScriptedHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body});
  EXPECT_EQ(InternetGetString(W(server.Url("/")), 0, 30000), std::wstring(4096, L'a'));
}

TEST_F(CurlClientTest, HttpPostFormOverBothRoads) {
  for (int useCurl : {1, 0}) {
    TestServer server;
    httplib::Request received;
    std::mutex m;
    server.server().Post("/action.ashx", [&](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard lock(m);
      received = q;
      // The three escaped bytes are the UTF-8 form of U+6210, so the check on the reply also
      // covers decoding.
      r.set_content("{\"code\":\"\xE6\x88\x90\"}", "application/json");
    });
    server.Start();
    const std::string form = "a=1&b=x%20y";
    // A non-empty start value tells a reply that was overwritten from one that was never touched.
    std::wstring reply = L"stale";
    EXPECT_EQ(HttpPostForm(W(server.Url("/action.ashx")), form.data(),
                           static_cast<int>(form.size()), &reply, 1, useCurl),
              1)
        << useCurl;
    EXPECT_EQ(reply, L"{\"code\":\"\u6210\"}") << useCurl;
    std::lock_guard lock(m);
    EXPECT_EQ(received.body, form) << useCurl;
    EXPECT_EQ(received.get_header_value("Content-Type"), "application/x-www-form-urlencoded")
        << useCurl;
    // The fixture's service.ini does hold a credential, so its absence here shows that form posts
    // do not pick it up on either road.
    EXPECT_FALSE(received.has_header("Authorization")) << useCurl;
  }
  // A failed transfer through libcurl still hands over what arrived (here nothing).
  int closedPort = 0;
  {
    // The listener lives only inside this block. Its port number is kept after it has gone, which
    // gives an address where a connection is expected to fail.
    ScriptedHttpServer gone({});
    closedPort = gone.port();
  }
  std::wstring reply = L"stale";
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(closedPort) + L"/action.ashx";
  EXPECT_EQ(HttpPostForm(url, "a=1", 3, &reply, 1, 1), 0);
  EXPECT_EQ(reply, L"");
  reply = L"stale";
  // Here the other road fails and leaves the caller's text as it was, while libcurl above emptied
  // it. Callers must therefore go by the return value, not by the reply.
  EXPECT_EQ(HttpPostForm(url, "a=1", 3, &reply, 1, 0), 0);
  EXPECT_EQ(reply, L"stale");
}

TEST(CurlClientTexts, ErrorTextsAndSplitting) {
  EXPECT_EQ(CCurlClient::GetErrorText(7), L"CURLE_COULDNT_CONNECT");
  // Code 4 gets the general text with the number appended. The spelling is part of the expected
  // value, so changing it in the code breaks this check.
  EXPECT_EQ(CCurlClient::GetErrorText(4), L"Curl Proceesing unsuccessful and return the code:4");
  using V = std::vector<std::string>;
  // Two separators in a row give an empty piece between them, but a separator at the end adds
  // none, and an empty text gives no pieces at all.
  EXPECT_EQ(SplitString("a  b", " "), (V{"a", "", "b"}));
  EXPECT_EQ(SplitString("a b ", " "), (V{"a", "b"}));
  EXPECT_EQ(SplitString("", " "), V{});
  // The literal is written in two halves because "c" and "d" are hex digits and would otherwise be
  // read as part of the \xA9 escape. The length 4 covers a, b and the two bytes of "é", so "cd"
  // must be left out.
  EXPECT_EQ(Utf8ChunkToCStringW("ab\xC3\xA9"
                                "cd",
                                4),
            L"ab\u00E9");
  // With -1 the text is taken up to its terminating null instead of a given length.
  EXPECT_EQ(Utf8ChunkToCStringW("ab\xC3\xA9", -1), L"ab\u00E9");
}

}  // namespace
