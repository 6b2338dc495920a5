/*
 * Runs real back end processes and checks what they set up and how they share a machine: file
 * modes, the generated service.ini, the test routes, and claims on ports and state folders.
 * BackendServer starts the process under test and talks to it, while process::Run starts a rival
 * whose exit code and error output are examined. The state folder tests first hold speech jobs
 * through a test route, so that queued audio stays on disk while a second back end starts or the
 * first is killed. WorkFiles then shows whether those files were left alone or swept.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/process.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

using testsupport::BackendServer;

namespace {

// Keeps the set-id and sticky bits along with the permissions, so a folder with mode 02700 does
// not pass for 0700. If stat fails, the zeroed struct gives mode 0, which fails the callers'
// comparisons as well.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A file that cannot be opened gives an empty map. Names and values are not trimmed, and a
// repeated key keeps its last value.
std::map<std::string, std::string> ReadIni(const std::string& path) {
  std::map<std::string, std::string> values;  // "Section/Key" -> value
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[Hosts]" the bracket is at index 6, so substr(1, 5) gives "Hosts".
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    auto eq = line.find('=');
    // Splits at the first '=', so a value that itself contains '=', such as padded base64, stays
    // whole.
    if (eq != std::string::npos) values[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

TEST(ServerSetup, SecretsArePrivateAndComplete) {
  EXPECT_EQ(ModeOf(BackendServer::SecretsFolder()), 0700u);
  for (const char* file : {"service-keys.txt", "credentials.txt", "ca.pem", "ca.key", "server.pem",
                           "server.key", "store-private.pem", "installer-private.pem"})
    EXPECT_EQ(ModeOf(BackendServer::SecretsFolder() + "/" + file), 0600u) << file;
  for (const char* key : {"SK", "SK2", "AAI", "AAK", "ASK", "YAK", "YSK", "MYSK"})
    EXPECT_FALSE(BackendServer::ServiceKey(key).empty()) << key;
  EXPECT_EQ(BackendServer::Credential("AccountPassword").size(), 16u);
}

TEST(ServerSetup, ServiceIniPointsEveryServiceAtTheServerAndItsCertificateChecks) {
  BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder folder;
  ASSERT_TRUE(server.WriteServiceIni(folder.path()));
  const std::string ini = folder.file("service.ini");
  EXPECT_EQ(ModeOf(ini), 0600u);
  auto values = ReadIni(ini);
  // Looking up a missing key with operator[] yields an empty string, so an absent entry shows up
  // as a mismatch under its own name and the loop goes on.
  for (const char* host : {"SpeechHost", "AccountServer", "DebugLogHost", "StatsHost", "UpdateHost",
                           "ToolboxHost", "SignInPages", "HelpPage", "ProductSite", "TokenService"})
    EXPECT_EQ(values[std::string("Hosts/") + host], server.HttpsUrl()) << host;
  for (const char* key :
       {"BasicUser", "BasicPassword", "AccountPassword", "StatsKey", "ResourcePassword",
        "StoreAppId", "StoreMchId", "StorePrivateKey", "InstallerPublicKey"})
    EXPECT_EQ(values[std::string("Credentials/") + key], BackendServer::Credential(key)) << key;
  // The entry is a path, so the contents of the two files are compared; the bundle may lie
  // somewhere else than CaFile().
  const std::string ca = values["Network/CaBundle"];
  EXPECT_EQ(ReadFileBytes(ca), ReadFileBytes(BackendServer::CaFile()));

  // The certificate is good for both loopback names.
  EXPECT_EQ(BackendServer::Fetch(server.HttpsUrl() + "/help.html").status, 200);
  EXPECT_EQ(
      BackendServer::Fetch("https://localhost:" + std::to_string(server.httpsPort()) + "/help.html")
          .status,
      200);
}

TEST(ServerSetup, TestRoutesAreOffUnlessAskedFor) {
  BackendServer server(false);
  ASSERT_TRUE(server.running()) << server.error();
  EXPECT_EQ(server.Get("/test/requests").status, 404);
  EXPECT_FALSE(server.PushReply("/v1.0/getuserinfo.php", "{}"));
  // An ordinary page still answers, so the 404 above comes from the missing route and not from a
  // dead server.
  EXPECT_EQ(server.Get("/help.html").status, 200);
}

// One listener per port: a second back end on a port in use stops at once, naming the port, and
// the first goes on answering.
TEST(ServerSetup, ASecondBackEndOnATakenPortExitsNamingThePort) {
  BackendServer first(false);
  ASSERT_TRUE(first.running()) << first.error();
  ScratchFolder folder;
  // Each case asks for one port that the first back end holds and passes 0 for the other, so the
  // clash can come from the port under test alone.
  const struct {
    const char* what;
    int http, https, taken;
  } cases[] = {
      {"HTTP", first.httpPort(), 0, first.httpPort()},
      {"HTTPS", 0, first.httpsPort(), first.httpsPort()},
  };
  for (const auto& c : cases) {
    process::RunOptions options;
    options.stderrMode = process::Output::Capture;
    // Bounds the wait should the second back end keep serving instead of exiting.
    options.timeoutMs = 60000;
    const auto result =
        process::Run({BackendServer::Executable(), "--secrets", BackendServer::SecretsFolder(),
                      "--state", folder.path() + "/state", "--http-port", std::to_string(c.http),
                      "--https-port", std::to_string(c.https)},
                     options);
    EXPECT_EQ(result.status, process::RunStatus::Exited) << c.what;
    EXPECT_NE(result.exitCode, 0) << c.what;
    // The colon ends the number: a search for "port 4433:" does not match "port 44330:".
    EXPECT_NE(result.err.find("port " + std::to_string(c.taken) + ":"), std::string::npos)
        << c.what << ": " << result.err;
  }
  EXPECT_EQ(first.Get("/help.html").status, 200);
}

// The names of the files in the back end's work folder (its uploads and stored objects).
std::set<std::string> WorkFiles(const BackendServer& server) {
  // With the error code, a folder that cannot be opened gives an empty set instead of an
  // exception. Callers therefore check the expected count first, before they rely on a later
  // comparison. A set also makes the result independent of directory order.
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(server.stateFolder() + "/state/work", ec))
    names.insert(entry.path().filename());
  return names;
}

// One back end per state folder: a second one started on a folder in use (here also on the
// first one's port, as scripts/run.sh with other ports would) stops at once, naming the folder,
// and leaves the first one's queued audio and stored objects alone: the queued job ends with its
// text, the object reads back.
TEST(ServerSetup, ASecondBackEndOnAStateFolderInUseExitsNamingItAndTouchesNothing) {
  BackendServer first;
  ASSERT_TRUE(first.running()) << first.error();
  ScratchFolder folder;
  const std::string wav = testsupport::MakeSpeechWav(folder.path(), "one two three.");
  ASSERT_FALSE(wav.empty());
  // Must come before the upload; otherwise the job could run before the second back end starts.
  ASSERT_EQ(first.Post("/test/speech-jobs?hold=1", "").status, 200);
  Json::Value upload;
  Json::Reader().parse(backendtest::SpeechUpload(first, wav, "en-US", 2), upload);
  ASSERT_EQ(upload["result"].asInt(), 1) << upload.toStyledString();
  const std::string secret = backendtest::ServiceKeyBytes("YSK");
  const std::string access = backendtest::ServiceKeyBytes("YAK");
  const std::string object(100000, 'o');
  ASSERT_EQ(
      first
          .Post("/storage/v1/put" + backendtest::StorageQuery("PUT", "b", "k", secret, access),
                object)
          .status,
      200);
  const std::set<std::string> before = WorkFiles(first);
  ASSERT_EQ(before.size(), 2u);  // the queued audio and the object

  // The HTTP port passed below is taken too, so the test needs the folder to be reported even when
  // the port clashes as well.
  const std::string state = first.stateFolder() + "/state";
  process::RunOptions options;
  options.stderrMode = process::Output::Capture;
  options.timeoutMs = 60000;
  const auto second = process::Run(
      {BackendServer::Executable(), "--secrets", BackendServer::SecretsFolder(), "--state", state,
       "--http-port", std::to_string(first.httpPort()), "--https-port", "0"},
      options);
  EXPECT_TRUE(second.status == process::RunStatus::Exited && second.exitCode != 0);
  EXPECT_NE(second.err.find("state folder " + state + " is in use"), std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("pid " + std::to_string(first.pid())), std::string::npos) << second.err;
  EXPECT_EQ(WorkFiles(first), before);

  // Released after the comparison of the work folder, since a running job may change what is in
  // it.
  ASSERT_EQ(first.Post("/test/speech-jobs?hold=0", "").status, 200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  Json::Value print;
  // Polls until the job completes, reports a result other than 1, or the deadline passes. The
  // checks below tell these apart: an error fails the first, and a timeout leaves is_complete
  // false.
  do {
    Json::Reader().parse(backendtest::SpeechPrint(first, upload["md5_code"].asString(), "en-US"),
                         print);
    if (print["result"].asInt() != 1 || print["is_complete"].asBool()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(print["result"].asInt(), 1) << print.toStyledString();
  EXPECT_TRUE(print["is_complete"].asBool());
  // A bare "data:" is the reply for audio without recognised words, as the tone in the last test
  // shows, so real text must make it longer than 5 characters.
  EXPECT_GT(print["txt"].asString().size(), std::string("data:").size());
  const std::string stored =
      first.Get("/storage/v1/get" + backendtest::StorageQuery("GET", "b", "k", secret, access))
          .body;
  // Compared inside EXPECT_TRUE so that a mismatch prints 80 characters and not the whole
  // 100000-byte object.
  EXPECT_TRUE(stored == object) << stored.substr(0, 80);
}

// A back end killed mid-job leaves the folder free: the next one on it starts and sweeps what
// the killed one left in its work folder.
TEST(ServerSetup, ABackEndKilledMidJobLeavesItsStateFolderToTheNext) {
  BackendServer server;
  ASSERT_TRUE(server.running()) << server.error();
  ScratchFolder folder;
  const std::string tone = testsupport::MakeToneWav(folder.path(), 1.0);
  ASSERT_EQ(server.Post("/test/speech-jobs?hold=1", "").status, 200);
  ASSERT_NE(backendtest::SpeechUpload(server, tone, "en-US", 1).find("\"result\":1"),
            std::string::npos);
  // Proves there is a file to sweep; without it the empty folder after the restart would mean
  // nothing.
  ASSERT_EQ(WorkFiles(server).size(), 1u);
  // SIGKILL cannot be caught, so the process gets no chance to clean up and its file stays for the
  // next start.
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  ASSERT_TRUE(server.Restart()) << server.error();
  EXPECT_TRUE(WorkFiles(server).empty());
  // No hold=0 is sent after the restart, so the job can finish because the hold ended with the
  // killed process. A tone holds no speech, hence the empty text.
  EXPECT_EQ(backendtest::SpeechRecognise(server, tone, "en-US", 1), "data:");
}

}  // namespace
