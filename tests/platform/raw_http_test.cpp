#include "platform/raw_http.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/ScriptedHttpServer.h"

using testsupport::ScriptedHttpServer;

namespace {

TEST(RawHttpGet, ReplyIsReadUntilItEndsAcrossPackets) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::string body;
  } cases[] = {
      {"content length, body in a second packet",
       {"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n", "{\"v\":\"1.0.9\"}"},
       "{\"v\":\"1.0.9\"}"},
      {"content length, split inside the body and a character",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"n\":\"\xC3", "\xA9\"}"},
       "{\"n\":\"\xC3\xA9\"}"},
      {"chunked over three packets",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n", "4\r\n\"b\"}\r\n",
        "0\r\n\r\n"},
       "{\"a\":\"b\"}"},
      {"no length: until the peer closes", {"HTTP/1.0 200 OK\r\n\r\n{\"a\"", ":1}"}, "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server(c.parts);
    ASSERT_TRUE(server.listening());
    RawHttpReply reply;
    ASSERT_TRUE(RawHttpGet(server.Url("/check?x=1"), 30000, reply)) << c.name;
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
  }
}

TEST(RawHttpGet, SendsPathAndHostWithTheUrlsPort) {
  ScriptedHttpServer server({"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}"});
  RawHttpReply reply;
  ASSERT_TRUE(RawHttpGet(server.Url("/a/b.php?q=%20x#frag"), 30000, reply));
  EXPECT_EQ(reply.status, 404);  // the caller judges the body
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("GET /a/b.php?q=%20x HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos);
}

TEST(RawHttpGet, HttpsIsNeverSentInClear) {
  ScriptedHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
  // A listener on the plain HTTP port too, when this machine lets the test have it.
  ScriptedHttpServer port80(80, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
  RawHttpReply reply;
  EXPECT_FALSE(
      RawHttpGet("https://127.0.0.1:" + std::to_string(server.port()) + "/x", 2000, reply));
  EXPECT_FALSE(RawHttpGet("https://127.0.0.1/x", 2000, reply));
  EXPECT_FALSE(RawHttpGet("ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", 2000, reply));
  EXPECT_EQ(server.connections(), 0);
  if (port80.listening()) {
    EXPECT_EQ(port80.connections(), 0);
  }
}

TEST(RawHttpGet, FailuresAreBoundedAndReportedAsFalse) {
  RawHttpReply reply;
  {  // the reply never ends: the deadline of 300 ms ends the wait (a deadline not applied would
     // leave the default of 20 s, and the server here never ends the reply)
    ScriptedHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{"},
                              std::chrono::milliseconds(0), true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RawHttpGet(server.Url("/slow"), 300, reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
  {  // more than the cap
    ScriptedHttpServer server({"HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'x')});
    EXPECT_FALSE(RawHttpGet(server.Url("/big"), 30000, reply, 1024));
  }
  {  // the peer closes before the announced length, or answers with no HTTP at all
    ScriptedHttpServer shortBody({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}"});
    EXPECT_FALSE(RawHttpGet(shortBody.Url("/"), 30000, reply));
    ScriptedHttpServer garbage({"{\"not\":\"http\"}"});
    EXPECT_FALSE(RawHttpGet(garbage.Url("/"), 30000, reply));
  }
  // Nothing listens on this port, and a name that does not resolve.
  int closedPort = 0;
  {
    ScriptedHttpServer gone({});
    closedPort = gone.port();
  }
  EXPECT_FALSE(RawHttpGet("http://127.0.0.1:" + std::to_string(closedPort) + "/", 2000, reply));
  EXPECT_FALSE(RawHttpGet("http://no-such-host.invalid/", 2000, reply));
}

}  // namespace
