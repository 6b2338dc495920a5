// The local stand-in back end: every service the program calls, on loopback, over HTTP and HTTPS.
//
//   backend --secrets DIR --state DIR [--http-port N] [--https-port N] [--test-routes]
//           [--ready-file FILE] [--model DIR] [--parallel N] [--queue N] [--upload-budget MIB]
//       Serves until SIGTERM or SIGINT. The state folder is held by one back end at a time: a
//       second one on it exits at once, naming it, and touches nothing there. Port 0 picks a free
//       port; a port in use is an error (it is never shared with another server). When both
//       listeners are up it prints "backend: ready http=PORT https=PORT" and writes the lines
//       "http=PORT", "https=PORT" and "pid=PID" to the ready file. --parallel: recognitions at
//       once (half the cores, at least two); --queue: recognitions accepted but not yet taken by
//       a worker (16), beyond which the speech services answer that they are busy (0 refuses
//       every new one); --upload-budget: what uploads whose signature is inside their body may
//       hold on disk together before it is checked (512 MiB), beyond which they are answered
//       busy.
//   backend --write-service-ini FILE --secrets DIR --base-url URL
//       Writes the program's service.ini pointing every service at URL.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "backend/AccountServer.h"
#include "backend/AccountStore.h"
#include "backend/CustomerServicePage.h"
#include "backend/Listener.h"
#include "backend/ObjectStorage.h"
#include "backend/RequestLog.h"
#include "backend/Routes.h"
#include "backend/Secrets.h"
#include "backend/ServiceIni.h"
#include "backend/SignInPages.h"
#include "backend/SpeechApiService.h"
#include "backend/SpeechHost.h"
#include "backend/SpeechJobs.h"
#include "backend/StateLock.h"
#include "backend/StatsHost.h"
#include "backend/TestRoutes.h"
#include "backend/TokenService.h"
#include "backend/ToolboxHost.h"
#include "backend/UpdateHost.h"
#include "backend/VendorSpeech.h"

namespace {

struct Options {
  std::string secrets, state, readyFile, serviceIni, baseUrl;
  std::string model = "/usr/share/pocketsphinx/model/en-us";
  int httpPort = 18080;
  int httpsPort = 18443;
  int parallel = 0;
  int queue = 16;
  size_t uploadBudget = backend::kUncheckedUploadBudget;
  bool testRoutes = false;
};

int Usage(const char* message) {
  fprintf(stderr, "backend: %s\n", message);
  fprintf(stderr,
          "usage: backend --secrets DIR --state DIR [--http-port N] [--https-port N]\n"
          "               [--test-routes] [--ready-file FILE] [--model DIR] [--parallel N]\n"
          "               [--queue N] [--upload-budget MIB]\n"
          "       backend --write-service-ini FILE --secrets DIR --base-url URL\n");
  return 2;
}

bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// A size in MiB, at most 64 GiB.
bool ParseMebibytes(const char* text, size_t& bytes) {
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > 65536) return false;
  bytes = size_t(value) << 20;
  return true;
}

bool Parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--test-routes")
      o.testRoutes = true;
    else if (arg == "--secrets" && value(o.secrets))
      continue;
    else if (arg == "--state" && value(o.state))
      continue;
    else if (arg == "--ready-file" && value(o.readyFile))
      continue;
    else if (arg == "--model" && value(o.model))
      continue;
    else if (arg == "--write-service-ini" && value(o.serviceIni))
      continue;
    else if (arg == "--base-url" && value(o.baseUrl))
      continue;
    else if (arg == "--http-port" && value(v) && ParsePort(v.c_str(), o.httpPort))
      continue;
    else if (arg == "--https-port" && value(v) && ParsePort(v.c_str(), o.httpsPort))
      continue;
    else if (arg == "--parallel" && value(v))
      o.parallel = atoi(v.c_str());
    else if (arg == "--queue" && value(v) && atoi(v.c_str()) >= 0)
      o.queue = atoi(v.c_str());
    else if (arg == "--upload-budget" && value(v) && ParseMebibytes(v.c_str(), o.uploadBudget))
      continue;
    else {
      error = "bad argument " + arg;
      return false;
    }
  }
  return true;
}

bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && chmod(path.c_str(), 0700) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!Parse(argc, argv, options, error)) return Usage(error.c_str());
  if (options.secrets.empty()) return Usage("--secrets is required");

  backend::Secrets secrets;
  if (!secrets.Load(options.secrets, error)) {
    fprintf(stderr, "backend: %s\n", error.c_str());
    return 1;
  }
  if (!options.serviceIni.empty()) {
    if (options.baseUrl.empty()) return Usage("--base-url is required");
    if (!backend::WriteServiceIni(options.serviceIni, options.baseUrl, secrets, error)) {
      fprintf(stderr, "backend: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (options.state.empty()) return Usage("--state is required");
  const std::string work = options.state + "/work";
  if (!MakePrivateFolder(options.state)) {
    fprintf(stderr, "backend: cannot make the state folder %s\n", options.state.c_str());
    return 1;
  }
  // The folder is this back end's before anything in it is touched: a second back end on it
  // stops here, leaving the first one's uploads, objects and accounts alone.
  backend::StateLock stateLock;
  if (!stateLock.Take(options.state, error)) {
    fprintf(stderr, "backend: %s\n", error.c_str());
    return 1;
  }
  if (!MakePrivateFolder(work)) {
    fprintf(stderr, "backend: cannot make the work folder %s\n", work.c_str());
    return 1;
  }

  // Signals are taken by sigwait below; every thread started from here on has them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int parallel = options.parallel > 0
                           ? options.parallel
                           : std::max(2, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  backend::SpeechJobs jobs(options.model, work, parallel, size_t(options.queue));
  if (!jobs.Start(error)) {
    fprintf(stderr, "backend: %s\n", error.c_str());
    return 1;
  }
  if (options.testRoutes && secrets.testCredential().empty()) {
    fprintf(stderr, "backend: --test-routes needs test-credential.txt in %s\n",
            options.secrets.c_str());
    return 1;
  }
  backend::RequestLog log(options.testRoutes);
  backend::Routes routes(log);
  routes.SetTestCredential(secrets.testCredential());
  routes.SetUncheckedUploadBudget(options.uploadBudget);
  for (const std::string& folder : {options.state, work, options.secrets, options.model})
    routes.HidePath(folder);
  backend::RegisterTestRoutes(routes, log);
  backend::SpeechHost speech(secrets, jobs);
  speech.Register(routes);
  backend::AccountStore accounts(options.state + "/accounts.json");
  if (!accounts.Load(error)) {
    fprintf(stderr, "backend: %s\n", error.c_str());
    return 1;
  }
  backend::SignInPages pages;
  backend::AccountServer accountServer(secrets, accounts, pages);
  accountServer.Register(routes);
  pages.Register(routes);
  backend::TokenService tokenService(secrets);
  tokenService.Register(routes);
  backend::ObjectStorage storage(secrets, work);
  storage.Register(routes);
  backend::VendorSpeech vendorSpeech(secrets, jobs, storage);
  vendorSpeech.Register(routes);
  backend::SpeechApiService speechApi(secrets, jobs);
  speechApi.Register(routes);
  backend::StatsHost statsHost(secrets, options.state);
  statsHost.Register(routes);
  backend::UpdateHost updateHost(secrets);
  updateHost.Register(routes);
  backend::ToolboxHost toolboxHost(secrets, TOOLBOX_LIST_DIR);
  toolboxHost.Register(routes);
  backend::RegisterCustomerServicePage(routes);

  backend::Listener http({});
  backend::TlsListener https({}, secrets.Path("server.pem").c_str(),
                             secrets.Path("server.key").c_str());
  if (!https.is_valid()) {
    fprintf(stderr, "backend: cannot load the server certificate from %s\n",
            options.secrets.c_str());
    return 1;
  }
  for (httplib::Server* server :
       {static_cast<httplib::Server*>(&http), static_cast<httplib::Server*>(&https)})
    routes.Install(*server);
  const int httpPort = http.BindLoopback(options.httpPort, error);
  const int httpsPort = httpPort > 0 ? https.BindLoopback(options.httpsPort, error) : -1;
  if (httpPort <= 0 || httpsPort <= 0) {
    fprintf(stderr, "backend: %s\n", error.c_str());
    return 1;
  }
  std::thread httpThread([&] { http.listen_after_bind(); });
  std::thread httpsThread([&] { https.listen_after_bind(); });

  const std::string ports = "http=" + std::to_string(httpPort) +
                            "\nhttps=" + std::to_string(httpsPort) +
                            "\npid=" + std::to_string(getpid()) + "\n";
  if (!options.readyFile.empty() &&
      !backend::WritePrivateFileAtomic(options.readyFile, ports, error))
    fprintf(stderr, "backend: %s\n", error.c_str());
  printf("backend: ready http=%d https=%d\n", httpPort, httpsPort);
  fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  updateHost.Close();  // held-back replies end now
  toolboxHost.Close();
  http.stop();
  https.stop();
  httpThread.join();
  httpsThread.join();
  return 0;
}
