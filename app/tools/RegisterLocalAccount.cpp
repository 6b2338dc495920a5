// Local set-up helper for scripts/run.sh: when no account is saved yet, registers a phone
// account on the local back end (asking it for an SMS code, which the back end only writes to
// its log) and saves it, so a new user can convert at once. It leaves a saved account alone and
// talks only to a back end on this machine.
//
//   register-local-account <back-end log> [mobile number]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/AppEnv.h"
#include "common/CurlHttp.h"
#include "common/ServiceSettings.h"
#include "online/AccountApi.h"
#include "online/SavedAccount.h"
#include "online/StatsReporter.h"
#include "online/Update.h"
#include "platform/text.h"

// The program's process-wide objects: the account requests carry the same machine id.
CUpdate g_update;
CStatsReporter g_stats;

namespace {

bool IsLoopbackUrl(const std::wstring& url) {
  for (const wchar_t* prefix : {L"https://127.0.0.1", L"http://127.0.0.1", L"https://localhost",
                                L"http://localhost", L"https://[::1]", L"http://[::1]"}) {
    const std::wstring p = prefix;
    if (url.compare(0, p.size(), p) == 0 &&
        (url.size() == p.size() || url[p.size()] == L':' || url[p.size()] == L'/'))
      return true;
  }
  return false;
}

std::streamoff FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// The code of the line "backend: SMS code for <mobile>: <code>" written after offset.
std::string FindSmsCode(const std::string& logPath, std::streamoff offset,
                        const std::string& mobile) {
  const std::string marker = "backend: SMS code for " + mobile + ": ";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ifstream in(logPath, std::ios::binary);
    in.seekg(offset);
    std::string line, code;
    while (std::getline(in, line)) {
      if (line.compare(0, marker.size(), marker) == 0) code = line.substr(marker.size());
    }
    while (!code.empty() && (code.back() == '\r' || code.back() == ' ')) code.pop_back();
    if (!code.empty()) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <back-end log> [mobile number]\n", argv[0]);
    return 2;
  }
  const std::string logPath = argv[1];
  const std::wstring mobile = text::FromUtf8(argc > 2 ? argv[2] : "13800138000");
  if (!InitAppEnvironment()) {
    fprintf(stderr, "register: %s\n", text::ToUtf8(GetAppEnvironmentError()).c_str());
    return 1;
  }
  if (!g_accountName.Get().empty()) {
    printf("register: an account is already saved (%s); left as it is\n",
           text::ToUtf8(g_accountName.Get()).c_str());
    return 0;
  }
  const std::wstring server = GetServiceSetting(L"Hosts", L"AccountServer");
  if (!IsLoopbackUrl(server)) {
    printf("register: the account server is not the local back end; nothing registered\n");
    return 0;
  }

  CurlGlobalInit();
  CAccountApi api;
  std::wstring errInfo, errMsg;
  const std::streamoff offset = FileSize(logPath);
  if (!api.SendCaptcha(mobile, errInfo, errMsg)) {
    fprintf(stderr, "register: no SMS code sent: %s %s\n", text::ToUtf8(errInfo).c_str(),
            text::ToUtf8(errMsg).c_str());
    return 1;
  }
  const std::string code = FindSmsCode(logPath, offset, text::ToUtf8(mobile));
  if (code.empty()) {
    fprintf(stderr, "register: the back end's log shows no SMS code for the number\n");
    return 1;
  }
  if (!api.Register(mobile, L"", text::FromUtf8(code), 1, errInfo, errMsg)) {
    fprintf(stderr, "register: %s %s\n", text::ToUtf8(errInfo).c_str(),
            text::ToUtf8(errMsg).c_str());
    return 1;
  }
  SaveAccount(mobile.c_str(), mobile.c_str(), 1, nullptr);
  printf("register: phone account %s registered on the local back end and saved\n",
         text::ToUtf8(mobile).c_str());
  return 0;
}
