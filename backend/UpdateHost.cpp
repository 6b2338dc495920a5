/*
 * Plays an update server whose version, change log, configuration and installer a test can replace
 * while it runs. Each handler takes a copy of the state through Snapshot and replies from that
 * copy, while Configure changes the original under the same mutex. The configuration reply can
 * also be held back or turned into an error. The closing flag sits outside the mutex as an atomic,
 * so waiting replies can watch it without locking.
 */
#include "backend/UpdateHost.h"

#include <chrono>
#include <thread>

#include "backend/Download.h"

namespace backend {

namespace {

const char kDefaultChangelog[] =
    R"([{"version":"1.0.0","date":"2026-12-01","content":["Faster conversions","Subtitles )"
    R"(follow the playback more closely"]}])";
const char kDefaultConfig[] =
    "[Option]\r\nOnlineConvert=1\r\nMaxSizeOfAudio=200\r\n[Duration]\r\nNormal=18\r\nSplit=18\r\n";
// Leaves a mark in the user's home folder and ends.
const char kDefaultInstaller[] = "#!/bin/sh\necho installed > \"$HOME/.qelat-test-installer\"\n";

void Text(httplib::Response& response, const std::string& body, const char* type) {
  response.set_content(body, type);
}

}  // namespace

// The longer defaults are filled in here because State leaves these three texts empty.
UpdateHost::UpdateHost(const Secrets& secrets)
    : privateKeyPath_(secrets.Path("installer-private.pem")) {
  state_.changelog = kDefaultChangelog;
  state_.config = kDefaultConfig;
  state_.installer = kDefaultInstaller;
}

UpdateHost::~UpdateHost() { closing_ = true; }

// Copying under the lock lets a stalled or throttled reply run without holding up Configure.
UpdateHost::State UpdateHost::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void UpdateHost::Configure(const httplib::Request& request, httplib::Response& response) {
  Json::Value settings;
  if (!ParseJson(request.body, settings) || !settings.isObject()) {
    response.status = 400;
    Text(response, "a JSON object is expected", "text/plain");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent or wrongly typed member fails its test and keeps the old value, so settings add up
  // over several calls: {"version":"2.0.0"} changes the version alone. One lock covers the whole
  // body, so no handler sees half of it applied.
  if (settings["version"].isString()) state_.version = settings["version"].asString();
  if (settings["changelog"].isString()) state_.changelog = settings["changelog"].asString();
  if (settings["config"].isString()) state_.config = settings["config"].asString();
  if (settings["installer"].isString()) state_.installer = settings["installer"].asString();
  if (settings["badSignature"].isBool()) state_.badSignature = settings["badSignature"].asBool();
  if (settings["configStatus"].isInt()) state_.configStatus = settings["configStatus"].asInt();
  if (settings["stallConfigSeconds"].isInt())
    state_.stallConfigSeconds = settings["stallConfigSeconds"].asInt();
  if (settings["throttleMs"].isInt()) state_.throttleMs = settings["throttleMs"].asInt();
  SendJson(response, Json::Value(Json::objectValue));
}

// The delay comes before the status check, so the two settings combine: with a stall of 5 and a
// status of 503, the client waits five seconds and then gets the error.
void UpdateHost::ServeConfig(httplib::Response& response) {
  const State state = Snapshot();
  if (state.stallConfigSeconds > 0) {
    // The steady clock keeps the delay right even if the system time is changed meanwhile.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(state.stallConfigSeconds);
    // Sleeping in short steps lets a long stall notice closing within about 50 ms; the reply is
    // then still filled in below.
    while (!closing_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (state.configStatus != 200) {
    response.status = state.configStatus;
    Text(response, "<html><body>error</body></html>", "text/html");
    return;
  }
  Text(response, state.config, "application/octet-stream");
}

void UpdateHost::Register(Routes& routes) {
  routes.Get("/Orvalen/newversion.htm", [this](const httplib::Request&, httplib::Response& r) {
    Text(r, "version=" + Snapshot().version, "text/html");
  });
  routes.Get("/Orvalen/version.htm", [this](const httplib::Request&, httplib::Response& r) {
    Text(r, Snapshot().changelog, "text/html");
  });
  routes.Get("/Orvalen/cd.cab",
             [this](const httplib::Request&, httplib::Response& r) { ServeConfig(r); });
  routes.Get("/Orvalen/QelATConvertSetup.exe",
             [this](const httplib::Request&, httplib::Response& r) {
               const State state = Snapshot();
               SendDownload(r, state.installer, state.throttleMs, closing_);
             });
  routes.Get("/Orvalen/QelATConvertSetup.exe.sig",
             [this](const httplib::Request&, httplib::Response& r) {
               // The signature is made for the installer set at this moment. If a test replaces
               // the installer between the two downloads, the signature belongs to the new bytes
               // and not to those already fetched.
               const State state = Snapshot();
               SendSignature(r, state.installer, state.badSignature, privateKeyPath_);
             });
  routes.TestPost("/test/update",
                  [this](const httplib::Request& q, httplib::Response& r) { Configure(q, r); });
}

}  // namespace backend
