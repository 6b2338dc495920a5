// Limits every HTTP road shares: capped reply bodies, no https-to-http redirect, and uploads
// bounded by a stall limit instead of a limit on the whole transfer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "common/AppEnv.h"
#include "common/CurlClient.h"
#include "common/CurlHttp.h"
#include "common/DownLoad.h"
#include "common/support/TestServer.h"
#include "online/AccountApi.h"
#include "platform/inet.h"
#include "platform/text.h"
#include "support/ScriptedHttpServer.h"

using common_test::TempDir;
using common_test::TestServer;
using Clock = std::chrono::steady_clock;

namespace {

std::wstring W(const std::string& s) { return text::FromUtf8(s); }

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every road as one call: true when it reported success (a road that returns a text: a
// non-empty one; a download: a file).
struct Road {
  const char* name;
  std::function<bool(const std::string& url, const TempDir& dir)> fetch;
};

std::vector<Road> AllRoads(const std::string& caPath) {
  return {
      {"CCurlHttp::Get",
       [](const std::string& u, const TempDir&) { return !CCurlHttp(0).Get(u, "", "").empty(); }},
      {"CCurlHttp::PostForm",
       [](const std::string& u, const TempDir&) {
         return !CCurlHttp(0).PostForm(u, {{"a", "b"}}).empty();
       }},
      {"CCurlHttp::UploadFile",
       [](const std::string& u, const TempDir& d) {
         std::ofstream(d.path() / "up.wav") << "RIFF";
         return !CCurlHttp(0).UploadFile(u, W((d.path() / "up.wav").string()), {}).empty();
       }},
      {"CCurlHttp::Post", [](const std::string& u,
                             const TempDir&) { return !CCurlHttp(0).Post(u, "x=1", "").empty(); }},
      {"CCurlHttp::PostJson",
       [](const std::string& u, const TempDir&) {
         return !CCurlHttp(0).PostJson(u, "{}", "", "").empty();
       }},
      {"CCurlHttp::PostWithHeaders",
       [](const std::string& u, const TempDir&) {
         return !CCurlHttp(0).PostWithHeaders(u, "x", {}).empty();
       }},
      {"CCurlHttp::Download",
       [](const std::string& u, const TempDir& d) {
         return CCurlHttp(0).Download(u, W((d.path() / "down.bin").string()), 8u << 20);
       }},
      {"CCurlClient::GetWithAuth",
       [](const std::string& u, const TempDir&) {
         return !CCurlClient(true, false).GetWithAuth(W(u), L"", L"").empty();
       }},
      {"CCurlHttp::UploadFiles",
       [](const std::string& u, const TempDir& d) {
         std::ofstream(d.path() / "up.log") << "log";
         std::string reply;
         return CCurlHttp(0).UploadFiles(u, {(d.path() / "up.log").string()}, &reply);
       }},
      {"CCurlHttp::PostFileStream",
       [](const std::string& u, const TempDir& d) {
         std::ofstream(d.path() / "up.pcm") << "pcm";
         FILE* file = std::fopen((d.path() / "up.pcm").c_str(), "rb");
         std::string reply;
         const bool ok = CCurlHttp(0).PostFileStream(u, file, {}, &reply);
         if (file) std::fclose(file);
         return ok;
       }},
      {"CCurlClient::PostForm",
       [](const std::string& u, const TempDir&) {
         std::wstring reply;
         return CCurlClient(true, false).PostForm(W(u), L"", L"", L"a=b", &reply);
       }},
      {"HttpPostForm, libcurl road",
       [](const std::string& u, const TempDir&) {
         std::wstring reply;
         return HttpPostForm(W(u), "a=b", 3, &reply, 1, 1) == 1;
       }},
      {"internet road GET",
       [caPath](const std::string& u, const TempDir&) {
         HINTERNET session = InternetOpenW(L"", INTERNET_OPEN_TYPE_DIRECT);
         InternetSetCaBundle(session, caPath);
         HINTERNET request = InternetOpenUrlW(session, W(u), L"", 0);
         bool ok = false;
         if (request) {
           char buffer[64];
           uint32_t read = 0;
           ok = InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0;
           InternetCloseHandle(request);
         }
         InternetCloseHandle(session);
         return ok;
       }},
      {"internet road POST",
       [](const std::string& u, const TempDir&) {
         std::wstring reply;
         return HttpPostForm(W(u), "a=b", 3, &reply, 1, 0) == 1;
       }},
      {"InternetGetString",
       [](const std::string& u, const TempDir&) {
         return !InternetGetString(W(u), 1, 5000).empty();
       }},
      {"raw socket",
       [](const std::string& u, const TempDir&) { return !GetStringFromUrl(W(u), 5000).empty(); }},
      {"FetchUrlText",
       [](const std::string& u, const TempDir&) { return !FetchUrlText(W(u), 1).empty(); }},
      {"CDownLoad",
       [](const std::string& u, const TempDir& d) {
         const std::wstring target = W((d.path() / "update.bin").string());
         return CDownLoad().Download(W(u), target, kCreateAlways) == 0;
       }},
      {"CAccountApi::HttpGet",
       [](const std::string& u, const TempDir&) {
         return !CAccountApi().HttpGet(W(u), true).empty();
       }},
  };
}

// The data folder's service.ini trusts the test CA, so every road can reach the TLS server.
class HttpRoadLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CurlGlobalInit(); }
  void SetUp() override {
    savedDataFolder_ = g_appDataFolder;
    g_appDataFolder = W(dir_.str());
    certs_ = common_test::MakeTestCertificates(dir_.path());
    std::ofstream(dir_.path() / "service.ini") << "[Network]\nCaBundle=ca.pem\n";
  }
  void TearDown() override {
    g_appDataFolder = savedDataFolder_;
    CCurlHttp::SetStallLimit(0);
  }

  TempDir dir_;
  common_test::TestCertificates certs_;
  std::wstring savedDataFolder_;
};

TEST_F(HttpRoadLimits, AnOversizeReplyFailsEveryRoadWithoutFillingMemory) {
  // 64 MiB of JSON-looking bytes, made as they are sent; sent counts what left the server.
  constexpr size_t kTotal = 64u << 20;
  std::atomic<size_t> sent{0};
  TestServer server;
  auto provide = [&sent](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kTotal, "application/json",
                             [&sent](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::string chunk(std::min<size_t>(length, 64 << 10), 'a');
                               if (offset == 0) chunk[0] = '{';
                               sent += chunk.size();
                               return sink.write(chunk.data(), chunk.size());
                             });
  };
  server.server().Get("/big", provide);
  server.server().Post("/big", provide);
  server.Start();

  const long before = PeakResidentKiB();
  for (const auto& road : AllRoads(certs_.caPath)) {
    // Downloads stream to a file.
    if (std::string(road.name) == "CCurlHttp::Download" || std::string(road.name) == "CDownLoad")
      continue;
    sent = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(road.fetch(server.Url("/big"), dir_)) << road.name;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << road.name;
    EXPECT_LT(sent.load(), kTotal) << road.name << " read the whole reply";
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their allocators hold memory
  EXPECT_LT(PeakResidentKiB() - before, 48 * 1024) << "resident memory grew with the reply";
#endif
}

TEST_F(HttpRoadLimits, AReplyUnderTheCapStillArrivesWhole) {
  const std::string body = "{" + std::string(3u << 20, 'x') + "}";
  TestServer server;
  server.server().Post("/ok", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  server.Start();
  EXPECT_EQ(CCurlHttp(0).PostForm(server.Url("/ok"), {{"a", "b"}}), body);
  std::wstring reply;
  EXPECT_TRUE(CCurlClient(true, false).PostForm(W(server.Url("/ok")), L"", L"", L"a", &reply));
  EXPECT_EQ(reply.size(), body.size());
}

TEST_F(HttpRoadLimits, ARequestStartedOnHttpsNeverFollowsARedirectToHttp) {
  std::atomic<int> plainHits{0};
  TestServer plain;
  auto land = [&](const httplib::Request&, httplib::Response& res) {
    ++plainHits;
    res.set_content("{\"landed\":\"in clear\"}", "application/json");
  };
  plain.server().Get("/landing", land);
  plain.server().Post("/landing", land);
  plain.Start();

  TestServer secure(certs_.certPath, certs_.keyPath);
  auto hop = [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.path == "/down" ? plain.Url("/landing") : secure.Url("/landing"), 307);
  };
  auto land2 = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"landed\":\"secure\"}", "application/json");
  };
  secure.server().Get("/down", hop);
  secure.server().Post("/down", hop);
  secure.server().Get("/up", hop);
  secure.server().Post("/up", hop);
  secure.server().Get("/landing", land2);
  secure.server().Post("/landing", land2);
  secure.Start();

  for (const auto& road : AllRoads(certs_.caPath)) {
    const int before = plainHits;
    road.fetch(secure.Url("/down"), dir_);
    EXPECT_EQ(plainHits.load(), before) << road.name << " followed https to http";
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "down.bin"));
  // Redirects that stay on https are still followed where a road follows them.
  EXPECT_EQ(CCurlHttp(0).PostForm(secure.Url("/up"), {{"a", "b"}}), "{\"landed\":\"secure\"}");
  EXPECT_EQ(InternetGetString(W(secure.Url("/up")), 1, 30000), L"{\"landed\":\"secure\"}");
}

TEST_F(HttpRoadLimits, ARedirectToARefusedSchemeFailsEveryRoad) {
  // file:// names a JSON file that would pass for a reply; gopher:// a loopback listener that
  // counts the connections it gets. The redirect itself carries a reply-like body.
  const auto secret = dir_.path() / "secret.json";
  std::ofstream(secret) << "{\"secret\":1}";
  testsupport::ScriptedHttpServer gopher({"{\"gopher\":1}"});
  ASSERT_TRUE(gopher.listening());
  TestServer server;
  auto redirect = [](const std::string& target, int status) {
    return [target, status](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target, status);
      res.set_content("{\"moved\":1}", "application/json");
    };
  };
  for (const auto& [path, target, status] :
       {std::tuple<std::string, std::string, int>{"/to-file", "file://" + secret.string(), 302},
        {"/to-gopher", "gopher://127.0.0.1:" + std::to_string(gopher.port()) + "/1", 307}}) {
    server.server().Get(path, redirect(target, status));
    server.server().Post(path, redirect(target, status));
  }
  server.Start();

  for (const auto& road : AllRoads(certs_.caPath)) {
    for (const char* path : {"/to-file", "/to-gopher"})
      EXPECT_FALSE(road.fetch(server.Url(path), dir_)) << road.name << " " << path;
  }
  EXPECT_EQ(gopher.connections(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "down.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "update.bin"));
}

// A loopback server that reads a request's body at a fixed pace (or not at all) and then
// answers "{}": each tick it takes up to bytesPerTick as fast as they come, then pauses. The
// client's socket holds some megabytes, so only a body well beyond that shows the client its
// upload moving all along (a smaller one leaves at once and then waits for the whole reading).
class PacedReader {
 public:
  PacedReader(size_t bytesPerTick, std::chrono::milliseconds tick) : perTick_(bytesPerTick) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 16 << 10;  // what waits unread on this side stays small
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this, tick] { Serve(tick); });
  }
  ~PacedReader() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  void Serve(std::chrono::milliseconds tick) {
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string head;  // the request's head; of the body only its length is kept
    size_t headEnd = std::string::npos, body = 0, length = 0;
    std::vector<char> buffer(64 << 10);
    while (!stop_) {
      if (perTick_ == 0) {  // stalled: never reads, never answers
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      size_t taken = 0;
      bool closed = false;
      while (taken < perTick_) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) break;
        const ssize_t n = recv(c, buffer.data(), std::min(buffer.size(), perTick_ - taken), 0);
        if (n <= 0) {
          closed = true;
          break;
        }
        taken += size_t(n);
        if (headEnd != std::string::npos) {
          body += size_t(n);
          continue;
        }
        head.append(buffer.data(), size_t(n));
        if ((headEnd = head.find("\r\n\r\n")) == std::string::npos) continue;
        body = head.size() - headEnd - 4;
        const size_t at = head.find("Content-Length: ");
        if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
        if (head.find("Expect: 100-continue") != std::string::npos)
          send(c, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
      }
      if (closed) break;
      if (headEnd != std::string::npos && body >= length) {
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        break;
      }
      std::this_thread::sleep_for(tick);
    }
    close(c);
  }

  size_t perTick_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(HttpRoadLimits, AnUploadThatKeepsMovingOutlastsTheStallLimitAndAStalledOneEnds) {
  CCurlHttp::SetStallLimit(2);
  const auto file = dir_.path() / "long.wav";
  std::ofstream(file, std::ios::binary) << std::string(size_t(40) << 20, 'w');

  {
    // About 10 MB/s: at least forty ticks, four seconds, every tick moving the upload on.
    PacedReader server(size_t(1) << 20, std::chrono::milliseconds(100));
    const auto start = Clock::now();
    EXPECT_EQ(CCurlHttp(0).UploadFile(server.Url(), W(file.string()), {{"a", "b"}}), "{}");
    EXPECT_GT(Clock::now() - start, std::chrono::seconds(3))
        << "the upload must take longer than the stall limit to show anything";
  }
  {
    PacedReader server(0, std::chrono::milliseconds(100));
    const auto start = Clock::now();
    EXPECT_EQ(CCurlHttp(0).UploadFile(server.Url(), W(file.string()), {}), "");
    // libcurl averages the speed over the last five seconds, so the end comes that long after
    // the limit of 2 s; a limit not applied would leave the default of 60 s, and a third of
    // that lies far from both.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  }
}

}  // namespace
