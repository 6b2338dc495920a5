// Rules every route of the stand-in back end follows, tried from outside as a hostile client:
// a parameter named twice, bodies past their limit (chunked too), stalled clients, and the test
// routes' credential.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

using backendtest::Fields;
using testsupport::BackendServer;

namespace {

using Clock = std::chrono::steady_clock;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// A plain TCP connection to the loopback port.
int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool Readable(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, milliseconds) == 1;
}

// What the server answered, read until it closes (or for at most the time given).
std::string ReadReply(int fd, int seconds = 10) {
  std::string reply;
  char buffer[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline && Readable(fd, 200)) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, size_t(n));
  }
  return reply;
}

// Sends a chunked body of the given size (in 1 MiB chunks, after the opening text) until the
// server answers or stops taking it; the server's reply.
std::string SendChunked(int port, const std::string& head, const std::string& opening,
                        size_t megabytes) {
  int fd = Connect(port);
  if (fd < 0) return "";
  auto chunk = [](const std::string& data) {
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  bool sending = SendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n") &&
                 (opening.empty() || SendAll(fd, chunk(opening)));
  const std::string megabyte = chunk(std::string(1 << 20, 'A'));
  for (size_t i = 0; sending && i < megabytes && !Readable(fd, 0); ++i)
    sending = SendAll(fd, megabyte);
  if (sending && !Readable(fd, 0)) SendAll(fd, "0\r\n\r\n");
  std::string reply = ReadReply(fd);
  close(fd);
  return reply;
}

long PeakResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
  return -1;
}

class RequestRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()) << server_.error(); }
  BackendServer server_;
  ScratchFolder folder_;
};

TEST_F(RequestRulesTest, AParameterNamedTwiceIsRefusedWithTheRoutesSignatureError) {
  const std::string hash = backendtest::Md5Hex(BackendServer::Credential("AccountPassword"));
  auto pairs = [&](const std::string& user) -> Pairs {
    return {{"lc", "zh_CN"},      {"partner_id", ""}, {"password", hash},
            {"product_id", "61"}, {"reg_type", "3"},  {"uid", "0123456789ABCDEF"},
            {"username", user},   {"version", "215"}};
  };
  const std::string sk = BackendServer::ServiceKey("SK");
  for (const char* user : {"other-user", "signed-user"}) {
    Pairs p = pairs(user);
    p.insert(p.begin(), {"adid", ""});
    const auto reg = BackendServer::Fetch(server_.HttpsUrl() + "/v1.0/register.php?" +
                                          backendtest::AccountQuery(p, sk));
    ASSERT_EQ(Parse(reg.body)["result"].asInt(), 1) << reg.body;
  }
  const std::string query = backendtest::AccountQuery(pairs("signed-user"), sk);
  const std::string base = server_.HttpsUrl() + "/v1.0/getuserinfo.php?";
  ASSERT_EQ(Parse(BackendServer::Fetch(base + query).body)["username"].asString(), "signed-user");
  // The other user's name in front of the signed one, also escaped so only the decoded names
  // match.
  for (const std::string repeat : {"username=other-user&", "user%6Eame=other-user&"}) {
    const Json::Value reply = Parse(BackendServer::Fetch(base + repeat + query).body);
    EXPECT_EQ(reply["result"].asInt(), 0) << repeat;
    EXPECT_EQ(reply["errInfo"].asString(), "SignErr") << repeat;
    EXPECT_FALSE(reply.isMember("a2tConfig")) << repeat;
  }

  // The speech host: a signed form with a field sent twice, or once in the query as well.
  const std::string wav = testsupport::MakeToneWav(folder_.path(), 1.0);
  Fields f = backendtest::SpeechCommonFields("someone");
  f["language"] = "en-US";
  f["md5_str"] = backendtest::Md5Hex(ReadFileBytes(wav));
  f["s"] = backendtest::SpeechSignature(f);
  const std::string print = server_.HttpsUrl() + "/st/audio_print_text";
  EXPECT_EQ(Parse(backendtest::PostSpeechForm(print, f))["msg"].asString(), "没有找到该音频");
  EXPECT_EQ(Parse(backendtest::PostSpeechForm(print + "?md5_str=0", f))["msg"].asString(),
            "签名校验失败");
  Fields twice = f;
  twice["%6Canguage"] = "de-DE";  // "language" once more, escaped
  EXPECT_EQ(Parse(backendtest::PostSpeechForm(print, twice))["msg"].asString(), "签名校验失败");
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde-DE\r\n--B\r\n"
      "Content-Disposition: form-data; name=\"language\"\r\n\r\nen-US\r\n--B--\r\n";
  auto raw = server_.Post("/st/audio_print_text", body, "multipart/form-data; boundary=B");
  EXPECT_EQ(Parse(raw.body)["msg"].asString(), "签名校验失败") << raw.body;
  // The debug log and the pages refuse it too.
  EXPECT_EQ(server_.Get("/api/debug_log/create?title=a&title=b").status, 400);
  EXPECT_EQ(server_.Get("/v1.0/login_authorized/qq/login.php?s=a&s=b").status, 403);
}

TEST_F(RequestRulesTest, BodiesAreCappedWhileTheyAreReadChunkedOrNot) {
  const std::string head = "POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: %s\r\n";
  auto request = [&](const char* path, const char* type) {
    char text[256];
    snprintf(text, sizeof text, head.c_str(), path, type);
    return std::string(text);
  };
  struct Case {
    const char* what;
    std::string head, opening;
    size_t megabytes;
  } cases[] = {
      {"form on a signed route",
       request("/st/audio_print_text", "application/x-www-form-urlencoded"), "", 4},
      {"field of an upload", request("/st/audio_to_text", "multipart/form-data; boundary=B"),
       "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n", 4},
      {"catch-all route", request("/no/such/route", "text/plain"), "", 4},
      {"test route",
       request("/test/replies?path=/x", "text/plain") +
           "X-Test-Credential: " + BackendServer::TestCredential() + "\r\n",
       "", 4},
  };
  for (const auto& c : cases) {
    const std::string reply = SendChunked(server_.httpPort(), c.head, c.opening, c.megabytes);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << c.what << ": " << reply.substr(0, 80);
  }
  // A stated length over the limit is refused before the body is read; so are methods that no
  // route takes, whatever body they bring.
  int fd = Connect(server_.httpPort());
  ASSERT_TRUE(SendAll(
      fd, request("/st/audio_print_text", "text/plain") + "Content-Length: 999999999999\r\n\r\n"));
  EXPECT_EQ(ReadReply(fd).rfind("HTTP/1.1 413", 0), 0u);
  close(fd);
  fd = Connect(server_.httpPort());
  ASSERT_TRUE(SendAll(fd,
                      "PUT /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n100000\r\n" +
                          std::string(1 << 20, 'A')));
  EXPECT_EQ(ReadReply(fd).rfind("HTTP/1.1 405", 0), 0u);
  close(fd);
}

TEST_F(RequestRulesTest, AChunkedUploadPastTheLimitIsRefusedWithoutFillingMemory) {
  const long before = PeakResidentKilobytes(server_.pid());
  ASSERT_GT(before, 0);
  // 330 MiB in chunks against a limit of 300 MiB: the file part streams to the work folder.
  const std::string reply = SendChunked(
      server_.httpPort(),
      "POST /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: multipart/form-data; boundary=B\r\n",
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.wav\"\r\n\r\n", 330);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 80);
  const long after = PeakResidentKilobytes(server_.pid());
  EXPECT_LT(after - before, 64 * 1024)
      << "peak resident memory went from " << before << " kB to " << after << " kB";
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(server_.stateFolder() + "/state/work", ec))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(RequestRulesTest, StalledClientsDoNotHoldUpAnUpload) {
  const std::string wav = testsupport::MakeToneWav(folder_.path(), 1.0);
  int run = 0;
  auto timedUpload = [&](const std::string& base) {
    Fields f = backendtest::SpeechCommonFields("someone");
    f["audio_lenth"] = "1";
    f["language"] = "en-US-" + std::to_string(++run);
    f["need_split"] = "0";
    f["s"] = backendtest::SpeechSignature(f);
    const auto start = Clock::now();
    const std::string reply = backendtest::PostSpeechForm(base + "/st/audio_to_text", f, wav);
    EXPECT_EQ(Parse(reply)["result"].asInt(), 1) << reply;
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // On each listener, twelve clients that stop half-way (HTTP: in the request line, in the
  // headers, in a body; HTTPS: before the handshake) while an upload goes through it.
  const char* partial[] = {
      "POST /st/audio_to_te", "POST /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty",
      "POST /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n"
      "Content-Type: multipart/form-data; boundary=B\r\n\r\n--B\r\nContent-Disposition: "
      "form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\nRIFF"};
  for (const bool tls : {false, true}) {
    const std::string base = tls ? server_.HttpsUrl() : server_.HttpUrl();
    timedUpload(base);  // warm
    const double unhindered = std::max(timedUpload(base), timedUpload(base));
    std::vector<int> stalled;
    for (int i = 0; i < 12; ++i) {
      int fd = Connect(tls ? server_.httpsPort() : server_.httpPort());
      ASSERT_GE(fd, 0);
      if (!tls) {
        ASSERT_TRUE(SendAll(fd, partial[i % 3]));
      }
      stalled.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double hindered = timedUpload(base);
    for (int fd : stalled) close(fd);
    EXPECT_LT(hindered, unhindered + 1.0) << base << " alone: " << unhindered << " s";
  }
}

TEST_F(RequestRulesTest, TestRoutesAnswerOnlyTheTestCredential) {
  const std::string url = server_.HttpUrl() + "/test/requests";
  EXPECT_EQ(BackendServer::Fetch(url).status, 403);
  EXPECT_EQ(BackendServer::Fetch(url + "?path=/v1.0/getuserinfo.php").status, 403);
  // Not the program's basic credential either.
  const std::string basic =
      BackendServer::Credential("BasicUser") + ":" + BackendServer::Credential("BasicPassword");
  EXPECT_EQ(BackendServer::Fetch(url, basic).status, 403);

  // A reply pushed without the credential is not queued.
  int fd = Connect(server_.httpPort());
  ASSERT_TRUE(SendAll(fd,
                      "POST /test/replies?path=/help.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "X-Test-Credential: guess\r\nContent-Length: 4\r\n\r\nfake"));
  EXPECT_EQ(ReadReply(fd).rfind("HTTP/1.1 403", 0), 0u);
  close(fd);
  EXPECT_NE(server_.Get("/help.html").body, "fake");

  // With it, they work; the log never shows the credential.
  EXPECT_EQ(server_.Get("/test/requests").status, 200);
  const std::string log = server_.Get("/test/requests").body;
  EXPECT_NE(log.find("/help.html"), std::string::npos);
  EXPECT_EQ(log.find(BackendServer::TestCredential()), std::string::npos);
}

}  // namespace
