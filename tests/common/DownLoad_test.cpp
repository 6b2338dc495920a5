/*
 * Feeds CDownLoad scripted replies and checks the order of its notifications, its result and the
 * files it leaves. A download reports the status, then the length, then progress, and ends with
 * either "complete" or a closing status 500. The body is gathered in a ".upd" file next to the
 * target and takes the target's place only after a whole transfer, so a failure leaves the old
 * target alone. Recorder turns the callbacks into a list of texts that can be compared, and the
 * fixture's Run wires it to a new CDownLoad. Two tests build the object themselves because they
 * need its stop flag or its result fields.
 */
#include "common/DownLoad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/CurlHttp.h"
#include "platform/text.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedHttpServer.h"

using testsupport::ScriptedHttpServer;

namespace {

// Writes every notification as a short text, in order.
class Recorder : public IDownLoadCallBack {
 public:
  int OnHttpStatus(int status, uintptr_t context) override {
    Add("status " + std::to_string(status), context);
    return 0;
  }
  int OnContentLength(const std::wstring& path, uint64_t total, uintptr_t context) override {
    Add("length " + text::ToUtf8(path) + " " + std::to_string(total), context);
    // Set after the event is stored. The stop test polls this flag from a second thread, which is
    // why it is atomic while the other fields are not.
    headSeen = true;
    return 0;
  }
  // The number of progress calls depends on how the data arrives, so only the first is put in the
  // list and the rest are counted; otherwise the expected lists would vary from run to run. A
  // failed call is always listed. Returning 1 asks the download to stop, and the large default of
  // stopAfter keeps that from happening.
  int OnProgress(bool failed, int, uint64_t done, uint64_t total, uintptr_t context) override {
    ++progressCalls;
    lastDone = done;
    if (failed) Add("progress failed", context);
    if (progressCalls == 1) Add("progress", context);
    return progressCalls >= stopAfter ? 1 : 0;
  }
  int OnComplete(uintptr_t context) override {
    Add("complete", context);
    return 0;
  }
  void Add(const std::string& what, uintptr_t context) {
    // The value set on the download must come back unchanged with each notification.
    EXPECT_EQ(context, 42u);
    events.push_back(what);
  }
  std::vector<std::string> events;
  int progressCalls = 0;
  int stopAfter = 1 << 30;
  uint64_t lastDone = 0;
  std::atomic<bool> headSeen{false};  // read by other threads
};

// Each header passed in must bring its own line end, since the closing header and the blank line
// follow directly. "Connection: close" tells the client that the connection ends with this reply.
std::string Head(const std::string& status, const std::string& headers) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n";
}

class DownLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CurlGlobalInit(); }
  // Uses a new CDownLoad for each call, so no state passes from one transfer to the next. The
  // stall limit of 5 seconds keeps a reply that hangs from holding up the test for the default
  // minute.
  int32_t Run(ScriptedHttpServer& server, Recorder& recorder) {
    CDownLoad download;
    download.context = 42;
    download.callback = &recorder;
    download.stallSeconds = 5;
    download.maxBytes = maxBytes;
    return download.Download(text::FromUtf8(server.Url("/Orvalen/setup.bin")), target(),
                             kCreateAlways);
  }
  std::wstring target() const { return text::FromUtf8(folder_.file("setup.bin")); }
  uint64_t maxBytes = uint64_t{8} << 30;  // room for the replies past 4 GiB
  std::string Target() const { return ReadFileBytes(folder_.file("setup.bin")); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_.file(name)); }
  ScratchFolder folder_;
};

TEST_F(DownLoadTest, NotificationsForEachKindOfReply) {
  const std::string half(5000, 'h');
  // The closing "status 500" comes from the download itself, since none of these replies carries
  // that code. A chunked reply fails even when it is complete, because it announces no length. An
  // empty body succeeds without any progress call. The length 4294967306 is 4 GiB plus 10: cut to
  // 32 bits it would be 10, and the ten bytes sent would pass for a whole file.
  const struct {
    const char* name;
    std::vector<std::string> parts;
    int32_t result;
    std::vector<std::string> events;
    const char* upd;  // what the ".upd" file holds afterwards, null when it does not exist
  } cases[] = {
      {"not found",
       {Head("404 Not Found", "Content-Length: 9\r\n") + "not found"},
       kDownloadFailed,
       {"status 404", "status 500"},
       nullptr},
      {"empty body",
       {Head("200 OK", "Content-Length: 0\r\n")},
       0,
       {"status 200", "length /Orvalen/setup.bin 0", "complete"},
       nullptr},
      {"no length",
       {Head("200 OK", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n"},
       kDownloadFailed,
       {"status 200", "status 500"},
       nullptr},
      {"closed half-way",
       {Head("200 OK", "Content-Length: 10000\r\n") + half},
       kDownloadFailed,
       {"status 200", "length /Orvalen/setup.bin 10000", "progress", "status 500"},
       half.c_str()},
      {"over 4 GiB announced, cut short",
       {Head("200 OK", "Content-Length: 4294967306\r\n") + "0123456789"},
       kDownloadFailed,
       {"status 200", "length /Orvalen/setup.bin 4294967306", "progress", "status 500"},
       "0123456789"},
  };
  for (const auto& c : cases) {
    // A transfer cut short leaves its ".upd" file behind, so it is removed here; otherwise the
    // next case could find the file of the one before.
    std::filesystem::remove(folder_.file("setup.bin.upd"));
    ScriptedHttpServer server(c.parts, std::chrono::milliseconds(20));
    Recorder recorder;
    EXPECT_EQ(Run(server, recorder), c.result) << c.name;
    EXPECT_EQ(recorder.events, c.events) << c.name;
    EXPECT_EQ(Exists("setup.bin.upd"), c.upd != nullptr) << c.name;
    if (c.upd) {
      EXPECT_EQ(ReadFileBytes(folder_.file("setup.bin.upd")), c.upd) << c.name;
    }
  }
}

TEST_F(DownLoadTest, ExistingTargetIsKeptOnFailureAndReplacedOnSuccess) {
  WriteFileBytes(folder_.file("setup.bin"), "old installer");
  {
    // Announces 100 bytes but sends 7, so the transfer ends short after some data has been taken.
    ScriptedHttpServer server({Head("200 OK", "Content-Length: 100\r\n") + "partial"});
    Recorder recorder;
    EXPECT_EQ(Run(server, recorder), kDownloadFailed);
    EXPECT_EQ(Target(), "old installer");
  }
  const std::string body(20000, 'n');
  ScriptedHttpServer server({Head("200 OK", "Content-Length: 20000\r\n") + body});
  Recorder recorder;
  EXPECT_EQ(Run(server, recorder), 0);
  // The failed attempt above may have left its partial data on disk. An exact match shows that the
  // new transfer starts afresh and does not continue from that data.
  EXPECT_EQ(Target(), body);
  EXPECT_FALSE(Exists("setup.bin.upd"));
  EXPECT_EQ(recorder.events.back(), "complete");
  EXPECT_EQ(recorder.lastDone, 20000u);
}

TEST_F(DownLoadTest, FailedMoveIsReportedAndNotCompleted) {
  // A folder (with something in it) where the target belongs: the move cannot replace it.
  std::filesystem::create_directories(folder_.file("setup.bin/inside"));
  ScriptedHttpServer server({Head("200 OK", "Content-Length: 3\r\n") + "abc"});
  Recorder recorder;
  EXPECT_EQ(Run(server, recorder), kDownloadFailed);
  // The body arrived whole, yet the list ends in "status 500". The completion notice therefore
  // depends on the move as well, and a listener may take "complete" to mean that the target is in
  // place.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"status 200", "length /Orvalen/setup.bin 3",
                                                       "progress", "status 500"}));
}

TEST_F(DownLoadTest, CallbackThatStopsEndsTheTransferAsAFailure) {
  const std::string body(64 * 1024, 'x');
  // The body is sent in two pieces, 8192 bytes and the remaining 57344, so the first progress call
  // can come while most of the file is still outstanding.
  ScriptedHttpServer server(
      {Head("200 OK", "Content-Length: 65536\r\n") + body.substr(0, 8192), body.substr(8192)},
      std::chrono::milliseconds(300));
  Recorder recorder;
  recorder.stopAfter = 1;
  EXPECT_EQ(Run(server, recorder), kDownloadFailed);
  // Once the callback has asked to stop, it must not be called for progress again.
  EXPECT_EQ(recorder.progressCalls, 1);
  EXPECT_EQ(recorder.events.back(), "status 500");
  EXPECT_FALSE(Exists("setup.bin"));
}

// The stop is set once the reply's head is in and the body has stalled; without it the
// transfer would wait out its stall limit of a minute, so a third of that is far from both.
TEST_F(DownLoadTest, StopFlagEndsAStalledTransferPromptly) {
  ScriptedHttpServer server({Head("200 OK", "Content-Length: 1000\r\n") + "abc"},
                            std::chrono::milliseconds(0), /*keepOpen=*/true);
  std::atomic<bool> stop{false};
  Recorder recorder;
  CDownLoad download;
  download.context = 42;
  download.callback = &recorder;
  download.stop = &stop;
  // The 20-second bound below proves something only while the default stall limit is much longer,
  // so a change of that default stops the test here.
  ASSERT_EQ(download.stallSeconds, 60);
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> stopAt{0};
  std::thread stopper([&] {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    // The wait is limited so that the thread ends even if the head never arrives. The stop flag is
    // then set all the same, which lets the download return, and the headSeen check reports the
    // cause.
    while (!recorder.headSeen && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The time is stored before the flag is raised, so the measured span covers the whole reaction
    // to the stop.
    stopAt = Clock::now().time_since_epoch().count();
    stop = true;
  });
  EXPECT_EQ(download.Download(text::FromUtf8(server.Url("/a")), target(), kCreateAlways),
            kDownloadFailed);
  // Taken before the join, so waiting for the thread is not counted as part of the download's
  // reaction.
  const auto ended = Clock::now();
  stopper.join();
  EXPECT_TRUE(recorder.headSeen) << "the reply's head never arrived";
  EXPECT_LT(ended - Clock::time_point(Clock::duration(stopAt.load())), std::chrono::seconds(20));
  EXPECT_EQ(recorder.events.back(), "status 500");
}

// A reply longer than the limit is refused at its header: nothing of its body is taken, no
// length or progress is told, and the old target stays. One at the limit is taken whole.
TEST_F(DownLoadTest, AReplyLongerThanTheLimitIsRefusedBeforeItsBody) {
  WriteFileBytes(folder_.file("setup.bin"), "old installer");
  maxBytes = 1000;
  const std::string body(1000, 'b');
  {
    // The reply is complete and consistent, with 1001 bytes announced and sent, so the limit of
    // 1000 is the one reason for it to fail.
    ScriptedHttpServer server({Head("200 OK", "Content-Length: 1001\r\n") + body + "b"});
    Recorder recorder;
    // Built here and not through Run, because tooLarge and httpStatus are read from the object
    // after the call.
    CDownLoad download;
    download.callback = &recorder;
    download.context = 42;
    download.maxBytes = maxBytes;
    EXPECT_EQ(download.Download(text::FromUtf8(server.Url("/Orvalen/setup.bin")), target(),
                                kCreateAlways),
              kDownloadFailed);
    EXPECT_TRUE(download.tooLarge);
    // The field keeps the server's own answer, 200, although the last notification says 500.
    // Together with tooLarge it tells this refusal from a failed request.
    EXPECT_EQ(download.httpStatus, 200);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"status 200", "status 500"}));
    EXPECT_EQ(Target(), "old installer");
    EXPECT_FALSE(Exists("setup.bin.upd"));
  }
  ScriptedHttpServer server({Head("200 OK", "Content-Length: 1000\r\n") + body});
  Recorder recorder;
  EXPECT_EQ(Run(server, recorder), 0);
  EXPECT_EQ(Target(), body);
}

}  // namespace
