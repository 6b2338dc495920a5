// Rules every route of the stand-in back end follows, tried from outside as a hostile client:
// a parameter named twice, bodies past their limit (chunked too), uploads refused before their
// bodies, trickling clients, and the test routes' credential.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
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

// Whether the bytes hold a whole final reply: its head (after any interim "1xx" ones) and the
// body its Content-Length announces. One without a length is whole only once the server closes.
bool ReplyIsWhole(const std::string& reply) {
  size_t start = 0;
  for (;;) {
    const size_t end = reply.find("\r\n\r\n", start);
    if (end == std::string::npos) return false;
    if (reply.compare(start, 10, "HTTP/1.1 1") == 0) {
      start = end + 4;
      continue;
    }
    std::string head = reply.substr(start, end - start);
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    const size_t field = head.find("\r\ncontent-length:");
    if (field == std::string::npos) return false;
    return reply.size() >= end + 4 + std::stoul(head.substr(field + 17));
  }
}

// What the server answered, read until it is whole or the server closes (or for at most the time
// given).
std::string ReadReply(int fd, int seconds = 30) {
  std::string reply;
  char buffer[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!ReplyIsWhole(reply)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !Readable(fd, int(left))) break;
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

// A client that sends its opening at once, then the rest a byte at a time.
struct Trickle {
  std::string opening, rest;
};

// Trickling clients at work: each connection gets the next byte of its trickle every period,
// from a thread of their own, until the server ends it or they are destroyed.
class Tricklers {
 public:
  Tricklers(int port, const std::vector<Trickle>& clients, std::chrono::milliseconds period)
      : period_(period) {
    for (const auto& client : clients) {
      const int fd = Connect(port);
      if (fd < 0 || !SendAll(fd, client.opening)) {
        if (fd >= 0) close(fd);
        continue;
      }
      clients_.push_back({fd, client.rest, 0});
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Tricklers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (const auto& client : clients_)
      if (client.fd >= 0) close(client.fd);
  }
  size_t connected() const { return clients_.size(); }
  // Waits until the server has ended every connection, at the latest until the time given.
  bool WaitAllEnded(Clock::time_point limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_until(lock, limit, [this] { return ended_ == clients_.size(); });
  }
  size_t bytesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  struct Client {
    int fd;
    std::string rest;
    size_t next;
  };
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto end = Clock::now() + std::chrono::seconds(120);  // bounded whatever happens
    while (!stop_ && Clock::now() < end) {
      for (auto& client : clients_) {
        if (client.fd < 0) continue;
        // The server ended it (closed, or answered and closed) or sending fails.
        bool ended = Readable(client.fd, 0);
        if (!ended && client.next < client.rest.size()) {
          ended = send(client.fd, &client.rest[client.next], 1, MSG_NOSIGNAL) != 1;
          ++client.next;
          ++sent_;
        }
        if (ended) {
          close(client.fd);
          client.fd = -1;
          ++ended_;
        }
      }
      if (ended_ == clients_.size()) wake_.notify_all();
      wake_.wait_for(lock, period_, [this] { return stop_; });
    }
  }

  const std::chrono::milliseconds period_;
  std::vector<Client> clients_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  size_t ended_ = 0, sent_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// How many connections wait to be accepted by the loopback listener on the port (a listening
// socket's receive queue in /proc/net/tcp counts them); -1 when nothing listens there.
int AcceptQueue(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the titles
  char hexPort[8];
  snprintf(hexPort, sizeof hexPort, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const size_t colon = queues.find(':');
    if (state != "0A" || local.size() < 5 || local.compare(local.size() - 5, 5, hexPort) != 0 ||
        colon == std::string::npos)
      continue;
    return static_cast<int>(std::strtol(queues.c_str() + colon + 1, nullptr, 16));
  }
  return -1;
}

// Trickles into a request line, into the headers, and into a body.
const std::vector<Trickle> kHttpTrickles = {
    {"POST /st/audio_to_te", "xt HTTP/1.1\r\n" + std::string(4000, 'x')},
    {"POST /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty",
     "pe: text/plain\r\nX-Slow: " + std::string(4000, 'x')},
    {"POST /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n"
     "Content-Type: multipart/form-data; boundary=B\r\n\r\n--B\r\nContent-Disposition: "
     "form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\nRIFF",
     std::string(4000, 'x')},
};

// The opening bytes a TLS client sends: its ClientHello, made by OpenSSL.
std::string ClientHello() {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  SSL* ssl = SSL_new(context.get());
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_connect_state(ssl);
  SSL_do_handshake(ssl);  // wants the server's answer; the hello is written
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, size_t(size));
  SSL_free(ssl);
  return hello;
}

// The process's resident memory now (VmRSS) or at its peak so far (VmHWM), in kB.
long ResidentKilobytes(pid_t pid, const char* field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
  return -1;
}
long PeakResidentKilobytes(pid_t pid) { return ResidentKilobytes(pid, "VmHWM:"); }
// Makes the peak the memory in use now (the server's start-up peak would hide what follows).
bool ResetPeak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  return bool(clear << "5" << std::flush);
}

// What a client sent of a body, and the server's reply.
struct Sent {
  size_t body = 0;
  std::string reply;
};

// Sends the head with a Content-Length for the whole body (opening, size filler bytes, closing),
// then the body in pieces until it is all sent or the server answers or stops taking it.
Sent SendBody(int port, const std::string& head, const std::string& opening, size_t size,
              const std::string& closing) {
  Sent sent;
  const int fd = Connect(port);
  if (fd < 0) return sent;
  const size_t total = opening.size() + size + closing.size();
  if (SendAll(fd, head + "Content-Length: " + std::to_string(total) + "\r\n\r\n" + opening)) {
    sent.body = opening.size();
    const std::string piece(64 * 1024, 'A');
    while (sent.body < opening.size() + size && !Readable(fd, 0)) {
      const size_t left = opening.size() + size - sent.body;
      const ssize_t n = send(fd, piece.data(), std::min(piece.size(), left), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent.body += size_t(n);
    }
    if (sent.body == opening.size() + size && SendAll(fd, closing)) sent.body += closing.size();
  }
  if (Readable(fd, 30000)) sent.reply = ReadReply(fd);
  close(fd);
  return sent;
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
  ASSERT_TRUE(ResetPeak(server_.pid()));
  const long before = ResidentKilobytes(server_.pid());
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

// Sixty-four clients that trickle a byte a second into their request heads, their bodies or their
// TLS handshakes, on the listener an upload goes through: it takes about as long as alone.
TEST_F(RequestRulesTest, TricklingClientsDoNotHoldUpAnUpload) {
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
  for (const bool tls : {false, true}) {
    const std::string base = tls ? server_.HttpsUrl() : server_.HttpUrl();
    timedUpload(base);  // warm
    const double alone = std::max(timedUpload(base), timedUpload(base));
    std::vector<Trickle> clients;
    for (int i = 0; i < 64; ++i)
      clients.push_back(tls ? Trickle{"", ClientHello()} : kHttpTrickles[i % kHttpTrickles.size()]);
    Tricklers tricklers(tls ? server_.httpsPort() : server_.httpPort(), clients,
                        std::chrono::milliseconds(1000));
    ASSERT_EQ(tricklers.connected(), 64u);
    // The server has taken them all (each to a thread of its own) before the upload comes.
    const int port = tls ? server_.httpsPort() : server_.httpPort();
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (AcceptQueue(port) != 0 && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(AcceptQueue(port), 0) << base;
    // Held up by the tricklers, the upload would wait until they are cut off after 10 s: a
    // third of that above its time alone lies far from both.
    const double hindered = timedUpload(base);
    EXPECT_LT(hindered, alone + 3.0) << base << " alone: " << alone << " s";
  }
}

// A client that trickles its head, its body or its handshake is cut off after a bounded time,
// however long it would go on.
TEST_F(RequestRulesTest, TricklingClientsAreCutOff) {
  struct Case {
    const char* what;
    bool tls;
    Trickle trickle;
  };
  const std::vector<Case> cases = {
      {"head", false, kHttpTrickles[0]},
      {"headers", false, kHttpTrickles[1]},
      {"body", false, kHttpTrickles[2]},
      {"handshake", true, {"", ClientHello()}},
  };
  std::vector<std::unique_ptr<Tricklers>> running;
  for (const auto& c : cases)
    running.push_back(std::make_unique<Tricklers>(c.tls ? server_.httpsPort() : server_.httpPort(),
                                                  std::vector<Trickle>{c.trickle},
                                                  std::chrono::milliseconds(500)));
  const auto limit = Clock::now() + std::chrono::seconds(60);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(running[i]->WaitAllEnded(limit)) << cases[i].what;
    EXPECT_GT(running[i]->bytesSent(), 0u) << cases[i].what;
  }
}

// Sixteen uploads of 60 MiB at once with a wrong signature in their query are refused from their
// heads: the server answers before most of a body is sent, and its memory hardly grows (nor with
// bodies whose credentials are inside them). Signed, the same uploads stream to files.
TEST_F(RequestRulesTest, UploadsWithoutAValidSignatureAreRefusedBeforeTheirBodies) {
  constexpr size_t kSize = 60u << 20;
  const std::string secret = backendtest::ServiceKeyBytes("YSK");
  const std::string access = backendtest::ServiceKeyBytes("YAK");
  auto speechQuery = [](const std::string& sign) {
    return "/api/speech/upload?api=speech2text&g=G&p=61&t=1&u=u&sign=" + sign;
  };
  const std::string opening =
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\n";
  struct Case {
    const char* what;
    std::string target, contentType, opening, closing, refusal;
  };
  const std::vector<Case> cases = {
      {"speech service", speechQuery("bad"), "multipart/form-data; boundary=B", opening,
       "\r\n--B--\r\n", "sign error"},
      {"object storage",
       "/storage/v1/put" + backendtest::StorageQuery("PUT", "b", "k", "wrong", access),
       "application/octet-stream", "", "", "signature mismatch"},
  };
  // Growth is measured from the memory in use now to the peak that follows.
  ASSERT_TRUE(ResetPeak(server_.pid()));
  const long before = ResidentKilobytes(server_.pid());
  ASSERT_GT(before, 0);
  for (const auto& c : cases) {
    const std::string head = "POST " + c.target +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.contentType +
                             "\r\n";
    std::vector<Sent> sent(16);
    std::vector<std::thread> clients;
    for (auto& s : sent)
      clients.emplace_back(
          [&, head] { s = SendBody(server_.httpPort(), head, c.opening, kSize, c.closing); });
    for (auto& client : clients) client.join();
    for (const auto& s : sent) {
      EXPECT_LT(s.body, kSize / 2) << c.what;
      EXPECT_NE(s.reply.find(c.refusal), std::string::npos) << c.what << ": " << s.reply;
    }
    // A client that waits for "100 Continue" gets the refusal at once, and sends nothing.
    const int fd = Connect(server_.httpPort());
    ASSERT_TRUE(SendAll(fd, head + "Content-Length: 62914560\r\nExpect: 100-continue\r\n\r\n"));
    const std::string reply = ReadReply(fd);
    close(fd);
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.what;
    EXPECT_NE(reply.find(c.refusal), std::string::npos) << c.what << ": " << reply;
  }
  // The short-audio route carries its token inside its JSON body: sixteen bodies of 15 MiB at
  // once, with a wrong token, are read only as far as the memory budget lets them.
  std::vector<Sent> shortAudio(16);
  std::vector<std::thread> senders;
  for (auto& s : shortAudio)
    senders.emplace_back([&] {
      s = SendBody(server_.httpPort(),
                   "POST /server_api HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                   "application/json\r\n",
                   R"({"format":"pcm","rate":16000,"channel":1,"cuid":"c","token":"bad",)"
                   R"("dev_pid":1537,"len":1,"speech":")",
                   15u << 20, R"("})");
    });
  for (auto& sender : senders) sender.join();
  for (const auto& s : shortAudio)
    EXPECT_TRUE(s.reply.rfind("HTTP/1.1 503", 0) == 0 ||
                s.reply.find("authentication failed") != std::string::npos)
        << s.reply.substr(0, 200);
  const long refused = PeakResidentKilobytes(server_.pid());
  EXPECT_LT(refused - before, 100 * 1024)
      << "peak resident memory went from " << before << " kB to " << refused << " kB";

  // Signed: four of each at once are taken, streamed to files; an object reads back whole.
  const std::string speechSign = [] {
    const std::string key = backendtest::ServiceKeyBytes("MYSK");
    unsigned char mac[32];
    unsigned int length = 0;
    const std::string text = "api=speech2text&g=G&p=61&t=1&u=u";
    HMAC(EVP_sha256(), key.data(), int(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    char base64[64];
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64), mac, int(length));
    std::string escaped;
    for (const char* p = base64; *p; ++p)
      escaped += *p == '+' ? "%2B" : *p == '/' ? "%2F" : *p == '=' ? "%3D" : std::string(1, *p);
    return escaped;
  }();
  std::vector<Sent> sent(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < sent.size(); ++i) {
    const bool put = i % 2 == 0;
    const std::string target =
        put ? "/storage/v1/put" +
                  backendtest::StorageQuery("PUT", "b", std::to_string(i), secret, access)
            : speechQuery(speechSign);
    const std::string head =
        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
        (put ? "application/octet-stream" : "multipart/form-data; boundary=B") + "\r\n";
    clients.emplace_back([&, i, put, head] {
      sent[i] =
          SendBody(server_.httpPort(), head, put ? "" : opening, kSize, put ? "" : "\r\n--B--\r\n");
    });
  }
  for (auto& client : clients) client.join();
  for (const auto& s : sent) {
    EXPECT_EQ(s.reply.rfind("HTTP/1.1 200", 0), 0u) << s.reply.substr(0, 200);
    EXPECT_TRUE(s.reply.find("\"code\":0") != std::string::npos ||
                s.reply.find("\"status\":\"success\"") != std::string::npos)
        << s.reply;
  }
  const long taken = PeakResidentKilobytes(server_.pid());
  EXPECT_LT(taken - before, 100 * 1024)
      << "peak resident memory went from " << before << " kB to " << taken << " kB";
  const auto object =
      server_.Get("/storage/v1/get" + backendtest::StorageQuery("GET", "b", "0", secret, access));
  EXPECT_EQ(object.body.size(), kSize);
  EXPECT_EQ(backendtest::Md5Hex(object.body), backendtest::Md5Hex(std::string(kSize, 'A')));
}

// What a client that trickles a request head got, and how long its connection stayed open after
// the server had answered, while it went on trickling.
struct CutHead {
  std::string reply;
  double heldAfterAnswer = -1;
};

CutHead TrickleHeadPastItsDeadline(int port, const Trickle& trickle) {
  CutHead result;
  const int fd = Connect(port);
  if (fd < 0 || !SendAll(fd, trickle.opening)) {
    if (fd >= 0) close(fd);
    return result;
  }
  size_t next = 0;
  auto sendByte = [&] {
    return send(fd, &trickle.rest[next++ % trickle.rest.size()], 1, MSG_NOSIGNAL) == 1;
  };
  // A byte every quarter second until the server answers (at the head's deadline, 10 s).
  const auto answerLimit = Clock::now() + std::chrono::seconds(30);
  while (!Readable(fd, 250) && Clock::now() < answerLimit && sendByte()) {
  }
  const auto answered = Clock::now();
  // Then on, reading what comes, until the connection ends (or long past the time a second
  // head would have had).
  const auto limit = answered + std::chrono::seconds(15);
  char buffer[4096];
  while (Clock::now() < limit) {
    if (Readable(fd, 250)) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;  // closed (or reset, for a byte sent after the close)
      result.reply.append(buffer, size_t(n));
    } else if (!sendByte()) {
      break;
    }
  }
  result.heldAfterAnswer = std::chrono::duration<double>(Clock::now() - answered).count();
  close(fd);
  return result;
}

// A request head still trickling in at its deadline, in its request line or its headers, is
// answered and its connection closed: the bytes that follow are not read as another request
// (which would hold the connection for another head's time).
TEST_F(RequestRulesTest, AHeadCutAtItsDeadlineClosesItsConnection) {
  std::vector<CutHead> results(2);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < results.size(); ++i)
    clients.emplace_back(
        [&, i] { results[i] = TrickleHeadPastItsDeadline(server_.httpPort(), kHttpTrickles[i]); });
  for (auto& client : clients) client.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.reply.rfind("HTTP/1.1 4", 0), 0u) << r.reply.substr(0, 80);
    // A third of the head's time: far from both a prompt close and a second head.
    EXPECT_GE(r.heldAfterAnswer, 0);
    EXPECT_LT(r.heldAfterAnswer, 3.3)
        << "s the connection stayed open after its answer: " << r.reply.substr(0, 120);
  }
}

// Uploads whose signature is inside their body (the speech host's) share a disk budget (8 MiB
// here) while they are unchecked: one that would go past it is answered busy, as the program
// understands it, before its body is read, and a client that waits for "100 Continue" gets it
// only when its body fits. Each body's room comes back when it is refused.
TEST(RequestRulesBudget, UnsignedUploadsTakeTheDiskOnlyWithinTheirBudget) {
  BackendServer server(true, {"--upload-budget", "8"});
  ASSERT_TRUE(server.running()) << server.error();
  const std::string work = server.stateFolder() + "/state/work";
  auto workFiles = [&] {
    size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(work, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++count;
    return count;
  };
  const std::string head =
      "POST /st/audio_to_text HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: multipart/form-data; boundary=B\r\n";
  const std::string opening =
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n\r\n";
  const std::string closing = "\r\n--B--\r\n";
  constexpr size_t kSize = 6u << 20;
  const std::string length =
      "Content-Length: " + std::to_string(opening.size() + kSize + closing.size()) + "\r\n";
  auto isBusy = [](const std::string& reply) {
    const auto body = reply.find("\r\n\r\n");
    return body != std::string::npos &&
           Parse(reply.substr(body + 4))["msg"].asString() == "服务器繁忙，请稍后再试";
  };

  // One body of 6 MiB on its way: its room is taken (its file appears once its head was read).
  const int first = Connect(server.httpPort());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(SendAll(first, head + length + "\r\n" + opening + std::string(64 * 1024, 'A')));
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (workFiles() == 0 && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(workFiles(), 1u);

  // Another that waits for "100 Continue" is answered busy instead; one that does not wait is
  // answered busy too, and one without a stated length once it passes the room that is left.
  int fd = Connect(server.httpPort());
  ASSERT_TRUE(SendAll(fd, head + length + "Expect: 100-continue\r\n\r\n"));
  std::string reply = ReadReply(fd);
  close(fd);
  EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << reply.substr(0, 80);
  EXPECT_TRUE(isBusy(reply)) << reply;
  const Sent sent = SendBody(server.httpPort(), head, opening, kSize, closing);
  EXPECT_TRUE(isBusy(sent.reply)) << sent.reply;
  reply = SendChunked(server.httpPort(), head, opening, 6);
  EXPECT_TRUE(isBusy(reply)) << reply;
  EXPECT_EQ(workFiles(), 1u);

  // The first body ends, unsigned: refused, and its room is free again.
  size_t left = kSize - 64 * 1024;
  const std::string piece(64 * 1024, 'A');
  while (left > 0) {
    const size_t n = std::min(left, piece.size());
    ASSERT_TRUE(SendAll(first, piece.substr(0, n)));
    left -= n;
  }
  ASSERT_TRUE(SendAll(first, closing));
  reply = ReadReply(first);
  close(first);
  EXPECT_NE(reply.find("签名校验失败"), std::string::npos) << reply;
  fd = Connect(server.httpPort());
  ASSERT_TRUE(SendAll(fd, head + length + "Expect: 100-continue\r\n\r\n"));
  ASSERT_TRUE(Readable(fd, 30000));
  char buffer[256];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))).rfind("HTTP/1.1 100 Continue", 0),
            0u);
  close(fd);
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
