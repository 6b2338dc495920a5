/*
 * Drives CCurlHttp against a local httplib server and checks what goes over the wire, what comes
 * back and what is left on disk. The fixture registers common routes in SetUp but leaves Start to
 * each test, so a test can add its own routes first. The post route stores the request it got, and
 * the test inspects that copy after the client's call has returned. Downloads are judged by the
 * target file and by the number of entries in the scratch folder, which shows up leftovers. The
 * TLS and text conversion tests stand outside the fixture and do their own setup.
 */
#include "common/CurlHttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/AppEnv.h"
#include "common/support/TestServer.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using common_test::TempDir;
using common_test::TestServer;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so the tests compare with non-empty content or check existence separately.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream closes within the statement, so the data is
// there for the next reader.
void WriteAll(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

// One MiB, far above the few bytes served by the routes it is used with, so the cap plays no part
// in those tests.
constexpr uint64_t kAnyCap = 1u << 20;

class CurlHttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CurlGlobalInit(); }

  void SetUp() override {
    // Sends the Authorization header back in the body, which lets a test see from the reply alone
    // whether a credential was sent.
    server.server().Get("/text", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("text:" + req.get_header_value("Authorization"), "text/plain");
    });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("new content", "application/octet-stream");
    });
    server.server().Post("/echo-form", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads, so the shared request is written under the lock.
      std::lock_guard lock(mutex);
      received = req;
      res.set_content("posted", "text/plain");
    });
  }

  TestServer server;
  TempDir dir;
  std::mutex mutex;
  httplib::Request received;
};

// Looks among the multipart parts. The marker text keeps a field that was not sent apart from one
// sent with an empty value.
std::string Field(const httplib::Request& req, const std::string& name) {
  return req.has_file(name) ? req.get_file_value(name).content : "<missing>";
}

TEST_F(CurlHttpTest, FormFieldsAreEscapedExceptTheSignature) {
  server.Start();
  CCurlHttp http(0);
  http.SetCaBundle("");
  // The same value goes out under "s" and "t", so the difference in what arrives comes from the
  // field name alone. Under "t", "+" becomes %2B, "/" becomes %2F and "=" becomes %3D.
  const std::string signature = "a+b/c=";
  std::string reply = http.PostForm(
      server.Url("/echo-form"), {{"s", signature}, {"t", signature}, {"my name", "x y\xC3\xA9"}});
  EXPECT_EQ(reply, "posted");
  EXPECT_EQ(Field(received, "s"), "a+b/c=");
  EXPECT_EQ(Field(received, "t"), "a%2Bb%2Fc%3D");
  // Field names are escaped like values, so the space in "my name" arrives as %20 and the
  // unescaped name must not exist on the server.
  EXPECT_EQ(Field(received, "my%20name"), "x%20y%C3%A9");
  EXPECT_FALSE(received.has_file("my name"));
}

TEST_F(CurlHttpTest, UploadFileSendsTheNonAsciiNameAsUtf8) {
  server.Start();
  const fs::path file = dir.path() / "\xE8\xAF\xAD\xE9\x9F\xB3 take.wav";  // "语音 take.wav"
  // The length is given because the data has a zero byte after "RIFF"; a plain literal would end
  // there and lose the last three bytes. It also checks that the upload does not treat the file as
  // text.
  WriteAll(file, std::string("RIFF\0\x01\x02", 7));
  CCurlHttp http(0);
  http.SetCaBundle("");
  const std::wstring widePath = text::FromUtf8(file.string());
  EXPECT_EQ(http.UploadFile(server.Url("/echo-form"), widePath, {{"lang", "en-US"}}), "posted");
  ASSERT_TRUE(received.has_file("file"));
  auto part = received.get_file_value("file");
  // The part carries the last piece of the path without its folder, and the name is not
  // percent-escaped the way form fields are.
  EXPECT_EQ(part.filename, "\xE8\xAF\xAD\xE9\x9F\xB3 take.wav");
  EXPECT_EQ(part.content, std::string("RIFF\0\x01\x02", 7));
  EXPECT_EQ(Field(received, "lang"), "en-US");
}

// The route answers "posted" to what it receives, so an empty reply means that no answered post
// took place. UploadFile takes a wide path and reports by its text, UploadFiles takes narrow paths
// and reports by a bool.
TEST_F(CurlHttpTest, UploadOfAMissingFileSendsNothing) {
  server.Start();
  CCurlHttp http(0);
  http.SetCaBundle("");
  EXPECT_EQ(http.UploadFile(server.Url("/echo-form"), (dir.path() / "absent.wav").wstring(), {}),
            "");
  EXPECT_FALSE(
      http.UploadFiles(server.Url("/echo-form"), {(dir.path() / "absent.wav").string()}, nullptr));
}

TEST_F(CurlHttpTest, PostWithHeadersSendsEachHeaderOnceAndKeepsReplyHeaders) {
  server.server().Post("/headers", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    received = req;
    res.set_header("X-Reply", "yes");
    res.set_content("ok", "text/plain");
  });
  server.Start();
  CCurlHttp http(0);
  http.SetCaBundle("");
  // The zero byte in the middle shows that the body is sent by its length, not up to the first
  // null.
  const std::string payload("a\0b", 3);
  EXPECT_EQ(http.PostWithHeaders(server.Url("/headers"), payload, {"X-One: 1", "X-Two: two"}),
            "ok");
  EXPECT_EQ(received.get_header_value_count("X-One"), 1u);
  EXPECT_EQ(received.get_header_value_count("X-Two"), 1u);
  EXPECT_EQ(received.get_header_value("X-Two"), "two");
  EXPECT_EQ(received.body, payload);
  EXPECT_NE(http.headerText.find("X-Reply: yes\r\n"), std::string::npos);

  // The second call on the same object passes no headers. Finding no X-One on the server shows
  // that the header list of the first call was dropped and not kept on the reused handle.
  EXPECT_EQ(http.PostWithHeaders(server.Url("/headers"), "x", {}), "ok");
  EXPECT_EQ(received.get_header_value_count("X-One"), 0u);
  EXPECT_EQ(http.headerText.find("HTTP/1.1 200"), 0u) << "holds only the last reply's headers";
}

TEST_F(CurlHttpTest, GetReturnsEachBodyOnItsOwnAndErrorPagesToo) {
  server.Start();
  CCurlHttp http(0);
  http.SetCaBundle("");
  // The Base64 text stands for "user:p:w". A password may hold a colon, since in basic
  // authentication the first colon alone separates it from the user name.
  EXPECT_EQ(http.Get(server.Url("/text"), "user", "p:w"), "text:Basic dXNlcjpwOnc=");
  // The body of a 404 is returned like any other, so a caller of Get cannot tell an error page by
  // the result. Download differs: it reports failure for the same route.
  EXPECT_EQ(http.Get(server.Url("/missing"), "", ""), "not here");
  // The same object was given a user and password two calls earlier. The empty value after "text:"
  // shows that they do not carry over to a later call.
  EXPECT_EQ(http.Get(server.Url("/text"), "", ""), "text:");
}

TEST_F(CurlHttpTest, CredentialsNeverTravelInClearToAnotherHost) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://accounts.example/v1.0/getuserinfo.php", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.8.9.10/x", true},
      {"HTTP://LOCALHOST:99/x", true},
      {"http://[::1]:8080/x", true},
      {"http://accounts.example/x", false},
      {"http://127.0.0.1.attacker.example/x", false},
      {"http://localhost.attacker.example/x", false},
      {"ftp://127.0.0.1/x", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CCurlHttp::MayCarryCredentials(c.url), c.allowed) << c.url;
  // The loopback server stands as an HTTP proxy, so a request for the outside name does arrive
  // somewhere: without the refusal the credential would reach it.
  std::vector<std::string> arrived;
  // Runs before routing and marks the request as handled, so whatever the client sends through the
  // proxy is recorded here, whichever path it asks for.
  server.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    arrived.push_back(req.method + " " + req.target +
                      " auth=" + req.get_header_value("Authorization"));
    res.set_content("proxied", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Start();
  // The lower-case name matters: for plain HTTP, libcurl reads http_proxy and ignores the
  // upper-case form.
  ScopedEnv proxy("http_proxy", server.Url());
  // The exclusion list is overridden in both spellings because libcurl reads either one. An entry
  // set on the machine could otherwise send the request around the proxy, and nothing would be
  // recorded.
  ScopedEnv noProxy("no_proxy", nullptr);
  ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  CCurlHttp http(0);
  http.SetCaBundle("");
  EXPECT_EQ(http.Get("http://accounts.example/x", "user", "secret"), "");
  EXPECT_EQ(http.PostJson("http://accounts.example/x", "{}", "user", "secret"), "");
  // The same road without a credential is open: the refusal is what kept the two above back.
  EXPECT_EQ(http.Get("http://accounts.example/open", "", ""), "proxied");
  std::lock_guard lock(mutex);
  // One entry, with nothing after "auth=", shows that the refused calls did not even send a
  // request without the credential.
  EXPECT_EQ(arrived, (std::vector<std::string>{"GET http://accounts.example/open auth="}));
}

TEST_F(CurlHttpTest, DownloadReplacesTheTargetOnlyAfterACompleteSuccess) {
  server.Start();
  const fs::path target = dir.path() / "cd.dat";
  WriteAll(target, "old content");
  CCurlHttp http(0);
  http.SetCaBundle("");

  // The 404 reply has a body, "not here", so this also shows that an error page is never written
  // over the target.
  EXPECT_FALSE(http.Download(server.Url("/missing"), target.wstring(), kAnyCap));
  EXPECT_EQ(ReadAll(target), "old content");
  EXPECT_FALSE(http.Download("http://127.0.0.1:1/nothing-listens", target.wstring(), kAnyCap));
  EXPECT_EQ(ReadAll(target), "old content");

  EXPECT_TRUE(http.Download(server.Url("/file"), target.wstring(), kAnyCap));
  EXPECT_EQ(ReadAll(target), "new content");
  // Counts the entries in the folder. The target is the one file expected, after a success as well
  // as after the failures before it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  // A missing target folder is a failure; the download does not create it.
  EXPECT_FALSE(
      http.Download(server.Url("/file"), (dir.path() / "no-such-folder" / "x").wstring(), kAnyCap));
}

TEST_F(CurlHttpTest, ADownloadOverItsCapFailsEarlyAndKeepsTheOldFile) {
  // 64 MiB, with its length announced and without (chunked); sent counts what left the server.
  // The routes own what they use: the server's threads may still be writing after a refused
  // transfer, until the fixture stops the server.
  constexpr size_t kTotal = 64u << 20;
  auto sent = std::make_shared<std::atomic<size_t>>(0);
  auto chunk = [sent](size_t length, httplib::DataSink& sink) {
    // Hands out at most 64 KiB at a time, so the counter grows in small steps and stops soon after
    // the client hangs up.
    const std::string bytes(std::min<size_t>(length, 64 << 10), 'p');
    *sent += bytes.size();
    return sink.write(bytes.data(), bytes.size());
  };
  server.server().Get("/announced", [chunk](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        kTotal, "image/png",
        [chunk](size_t, size_t length, httplib::DataSink& s) { return chunk(length, s); });
  });
  server.server().Get("/chunked", [chunk](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [chunk](size_t offset, httplib::DataSink& s) {
      // A chunked reply has no length of its own, so the end has to be signalled with done() once
      // the total has gone out.
      if (offset >= kTotal) {
        s.done();
        return true;
      }
      return chunk(kTotal - offset, s);
    });
  });
  server.server().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'e'), "image/png");
  });
  server.Start();
  CCurlHttp http(0);
  http.SetCaBundle("");
  const fs::path target = dir.path() / "head";
  WriteAll(target, "old picture");
  for (const char* path : {"/announced", "/chunked"}) {
    *sent = 0;
    // The cap is 8 MiB. With an announced length the client can refuse at the header; the chunked
    // reply gives no such hint, so the bytes must be counted as they arrive.
    EXPECT_FALSE(http.Download(server.Url(path), target.wstring(), 8u << 20)) << path;
    // The counter covers what was handed to the server's socket, which includes data still in
    // buffers that the client never read. Half the total, 32 MiB, leaves room for that above the 8
    // MiB cap and still catches a transfer that ran to its end.
    EXPECT_LT(sent->load(), kTotal / 2) << path << ": the transfer went on past the cap";
    const std::string kept = ReadAll(target);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of content.
    EXPECT_TRUE(kept == "old picture")
        << path << ": the file now holds " << kept.size() << " bytes";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << path << ": a partial file was left";
  }
  // A reply of exactly the cap is whole and taken.
  EXPECT_TRUE(http.Download(server.Url("/exact"), target.wstring(), 4096));
  EXPECT_EQ(fs::file_size(target), 4096u);
}

TEST_F(CurlHttpTest, RedirectsToOtherSchemesAreRefused) {
  const fs::path secret = dir.path() / "secret.txt";
  WriteAll(secret, "top secret");
  // The reply is a redirect to a file on this machine. Following it would hand local content to
  // the caller as if the server had sent it.
  server.server().Get("/to-file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file://" + secret.string());
  });
  server.server().Post("/to-file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file://" + secret.string());
  });
  server.Start();
  CCurlHttp http(0);
  http.SetCaBundle("");
  const fs::path target = dir.path() / "out.bin";
  EXPECT_FALSE(http.Download(server.Url("/to-file"), target.wstring(), kAnyCap));
  EXPECT_FALSE(fs::exists(target));
  // The check looks for the file's text and not for an empty reply, since it is the local content
  // that must not come back. A file URL given directly to Get, below, must give an empty result.
  EXPECT_EQ(http.PostForm(server.Url("/to-file"), {{"a", "b"}}).find("top secret"),
            std::string::npos);
  EXPECT_EQ(http.Get("file://" + secret.string(), "", ""), "");
}

TEST(CurlHttpTls, UntrustedServerIsRefusedAndItsCaInTheBundleIsAccepted) {
  // This test does not use the fixture, so the global libcurl setup that SetUpTestSuite does there
  // has to be done here.
  CurlGlobalInit();
  TempDir dir;
  auto certs = common_test::MakeTestCertificates(dir.path());
  TestServer server(certs.certPath, certs.keyPath);
  server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello over tls", "text/plain");
  });
  server.Start();

  CCurlHttp untrusting(0);
  untrusting.SetCaBundle("");
  // The server's certificate is signed by a test CA unknown to this client. The failed check shows
  // as an empty text from Get and as false from Download, with no other sign in these results.
  EXPECT_EQ(untrusting.Get(server.Url("/hello"), "", ""), "");
  EXPECT_FALSE(untrusting.Download(server.Url("/hello"), (dir.path() / "x").wstring(), kAnyCap));

  CCurlHttp trusting(0);
  trusting.SetCaBundle(certs.caPath);
  EXPECT_EQ(trusting.Get(server.Url("/hello"), "user", "pw"), "hello over tls");
  EXPECT_TRUE(trusting.Download(server.Url("/hello"), (dir.path() / "x").wstring(), kAnyCap));

  // Without an explicit bundle the "CaBundle" service setting names it (relative to its file).
  const std::wstring savedDataFolder = g_appDataFolder;
  // The folder is switched and the ini written before the client below is built, so the setting is
  // in place whether it is read at construction or at the first request.
  g_appDataFolder = text::FromUtf8(dir.str());
  WriteAll(dir.path() / "service.ini", "[Network]\nCaBundle=ca.pem\n");
  CCurlHttp configured(0);
  EXPECT_EQ(configured.Get(server.Url("/hello"), "", ""), "hello over tls");
  // There is no TearDown to restore the global. The checks above use EXPECT, which lets the test
  // run on after a failure, so this line is still reached.
  g_appDataFolder = savedDataFolder;
}

TEST(CurlHttpText, ConversionsAndErrorNames) {
  // A null pointer gives an empty text even with a length of 5, and a length of 0 gives one even
  // with a valid pointer.
  EXPECT_EQ(AnsiToUtf8(nullptr, 5), "");
  EXPECT_EQ(Utf8ToAnsi("abc", 0), "");
  // \xFF can never occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the valid
  // characters before it are kept.
  EXPECT_EQ(Utf8ToAnsi("ab\xFF", 3), "ab\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToUtf8(std::string("\xC3\xA9")), "\xC3\xA9");
  EXPECT_EQ(Utf8ToStdWString("\xC3\xA9", 2), L"\u00e9");
  EXPECT_EQ(CCurlHttp::ToUtf8(L"\u8bed"), "\xE8\xAF\xAD");
  EXPECT_EQ(CCurlHttp::GetErrorText(7), "CURLE_COULDNT_CONNECT");
  EXPECT_EQ(CCurlHttp::GetErrorText(28), "CURLE_OPERATION_TIMEDOUT");
  // Codes without a name here, and 0 for success, give an empty text. The function of the same
  // name in CCurlClient returns a general sentence for code 4 instead.
  EXPECT_EQ(CCurlHttp::GetErrorText(4), "");
  EXPECT_EQ(CCurlHttp::GetErrorText(0), "");
  // The slash is kept, so a path can be escaped as a whole. Form fields are escaped more strictly
  // and turn it into %2F.
  EXPECT_EQ(EscapeUrlText("a b/%"), "a%20b/%25");
}

}  // namespace
