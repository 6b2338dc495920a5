#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "platform/process.h"
#include "support/BackendServer.h"
#include "support/Fixtures.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"

using testsupport::BackendServer;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::map<std::string, std::string> ReadIni(const std::string& path) {
  std::map<std::string, std::string> values;  // "Section/Key" -> value
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    auto eq = line.find('=');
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
  for (const char* host : {"SpeechHost", "AccountServer", "DebugLogHost", "StatsHost", "UpdateHost",
                           "ToolboxHost", "SignInPages", "HelpPage", "ProductSite", "TokenService"})
    EXPECT_EQ(values[std::string("Hosts/") + host], server.HttpsUrl()) << host;
  for (const char* key :
       {"BasicUser", "BasicPassword", "AccountPassword", "StatsKey", "ResourcePassword",
        "StoreAppId", "StoreMchId", "StorePrivateKey", "InstallerPublicKey"})
    EXPECT_EQ(values[std::string("Credentials/") + key], BackendServer::Credential(key)) << key;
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
  EXPECT_EQ(server.Get("/help.html").status, 200);
}

// One listener per port: a second back end on a port in use stops at once, naming the port, and
// the first goes on answering.
TEST(ServerSetup, ASecondBackEndOnATakenPortExitsNamingThePort) {
  BackendServer first(false);
  ASSERT_TRUE(first.running()) << first.error();
  ScratchFolder folder;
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
    options.timeoutMs = 60000;
    const auto result =
        process::Run({BackendServer::Executable(), "--secrets", BackendServer::SecretsFolder(),
                      "--state", folder.path() + "/state", "--http-port", std::to_string(c.http),
                      "--https-port", std::to_string(c.https)},
                     options);
    EXPECT_EQ(result.status, process::RunStatus::Exited) << c.what;
    EXPECT_NE(result.exitCode, 0) << c.what;
    EXPECT_NE(result.err.find("port " + std::to_string(c.taken) + ":"), std::string::npos)
        << c.what << ": " << result.err;
  }
  EXPECT_EQ(first.Get("/help.html").status, 200);
}

}  // namespace
