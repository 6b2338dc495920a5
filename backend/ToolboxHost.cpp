/*
 * Serves a versioned tool list and signed installer scripts whose content and failures a test can
 * change while the server runs. Configure writes the shared state under the mutex, and the serving
 * handlers work on a copy from Snapshot, so a slow reply never blocks a change. The list archive
 * is built in memory from a folder for each request unless a test supplied its own bytes. The
 * closing flag is passed along with downloads so that throttled ones can end before the server
 * stops.
 */
#include "backend/ToolboxHost.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "backend/Download.h"
#include "common/JsonFields.h"

namespace backend {

namespace {

// Each records its arguments and leaves a mark in the user's home folder.
const char kRecorderInstaller[] =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/.qelat-toolbox-recorder\"\n";
const char kPdfInstaller[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/.qelat-toolbox-pdf\"\n";

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  out = content.str();
  return true;
}

// Regular files below folder, as names relative to it.
void ListFiles(const std::string& folder, const std::string& prefix,
               std::vector<std::string>& names) {
  // A folder that cannot be opened adds no names, and the caller sees no error.
  DIR* dir = opendir((folder + "/" + prefix).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Names grow with the depth: "a" at the top, then "a/b.xml" inside it. They serve both as
    // paths below the folder and as entry names in the ZIP.
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat st {};
    // stat follows symbolic links, so a link to a file is listed like the file itself. An entry
    // that cannot be examined is passed over.
    if (stat((folder + "/" + relative).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(folder, relative, names);
    else if (S_ISREG(st.st_mode))
      names.push_back(relative);
  }
  closedir(dir);
}

// A safe installer name: what the program asks for after escaping, nothing else.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

}  // namespace

ToolboxHost::ToolboxHost(const Secrets& secrets, std::string listFolder)
    : privateKeyPath_(secrets.Path("installer-private.pem")),
      password_(secrets.Credential("ResourcePassword")),
      listFolder_(std::move(listFolder)) {
  state_.installers = {{"QelATRecorderSetup.sh", kRecorderInstaller},
                       {"QelATPdfSetup.sh", kPdfInstaller}};
}

ToolboxHost::~ToolboxHost() { closing_ = true; }

// Builds the archive in a growing memory buffer and copies it out after zip_close. Any failure
// gives an empty string, which the route answers with status 500.
std::string ToolboxHost::PackList(const std::string& folder, const std::string& password,
                                  const std::string& host) {
  std::vector<std::string> names;
  ListFiles(folder, "", names);
  // readdir promises no order; sorting keeps the order of the entries the same from one run to the
  // next.
  std::sort(names.begin(), names.end());
  if (names.empty()) return {};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!buffer) return {};
  // zip_close gives up the archive's reference to the buffer. This extra one keeps the buffer
  // alive so the finished bytes can be read below.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (!zip) {
    zip_source_free(buffer);
    return {};
  }
  // AES-256 is used when the linked libzip can encrypt with it (the 1 asks about compressing, not
  // extracting); otherwise the traditional PKWARE cipher is the fallback.
  const zip_uint16_t method =
      zip_encryption_method_supported(ZIP_EM_AES_256, 1) ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
  bool ok = true;
  std::vector<std::unique_ptr<std::string>> contents;  // alive until zip_close
  for (const auto& name : names) {
    // libzip keeps only a pointer to these bytes. Holding each string on the heap keeps its
    // address fixed when the vector grows.
    auto bytes = std::make_unique<std::string>();
    if (!ReadFile(folder + "/" + name, *bytes)) {
      ok = false;
      break;
    }
    // The comparison is with the relative name, so only a "skin.xml" at the top of the folder is
    // changed. It must happen before the source is made, which fixes the pointer and the size.
    if (name == "skin.xml")
      for (size_t at; (at = bytes->find("{host}")) != std::string::npos;)
        bytes->replace(at, 6, host);
    zip_source_t* source = zip_source_buffer(zip, bytes->data(), bytes->size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // A successful zip_file_add takes over the source; after a failed one it still belongs to
      // the caller.
      if (source) zip_source_free(source);
      ok = false;
      break;
    }
    // With an empty password the entries are stored unencrypted.
    if (!password.empty() && zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), method,
                                                     password.c_str()) != 0) {
      ok = false;
      break;
    }
    contents.push_back(std::move(bytes));
  }
  // libzip reads the entries and writes the archive inside zip_close. When that fails the handle
  // stays open, so it has to be discarded just as after an earlier error.
  if (!ok || zip_close(zip) != 0) {
    zip_discard(zip);
    zip_source_free(buffer);
    return {};
  }
  std::string out;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    out.resize(st.size);
    const zip_int64_t got = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    // A short read drops everything, so a truncated archive is never returned.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) out.clear();
  }
  zip_source_free(buffer);
  return out;
}

ToolboxHost::State ToolboxHost::Snapshot() const {
  // The lock is held for the copy alone; the caller then sees one consistent set of settings
  // however long its reply takes.
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void ToolboxHost::Configure(const httplib::Request& request, httplib::Response& response) {
  Json::Value settings;
  if (!ParseJson(request.body, settings) || !settings.isObject()) {
    response.status = 400;
    response.set_content("a JSON object is expected", "text/plain");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Looking up an absent member gives null, so an absent or wrongly typed version leaves the
  // current one in place.
  if (settings["version"].isString()) state_.version = settings["version"].asString();
  if (settings["zipStatus"].isInt()) state_.zipStatus = settings["zipStatus"].asInt();
  if (settings["archive"].isString()) state_.archive = settings["archive"].asString();
  if (settings["archive"].isNull() && settings.isMember("archive")) state_.archive.reset();
  if (settings["installers"].isObject()) {
    // The set is replaced as a whole and not merged; an empty object leaves no installers, and
    // each name is then answered with 404.
    state_.installers.clear();
    for (const auto& name : settings["installers"].getMemberNames())
      state_.installers[name] = JsonValueText(settings["installers"][name]);
  }
  if (settings["installerStatus"].isInt())
    state_.installerStatus = settings["installerStatus"].asInt();
  if (settings["badSignature"].isBool()) state_.badSignature = settings["badSignature"].asBool();
  if (settings["throttleMs"].isInt()) state_.throttleMs = settings["throttleMs"].asInt();
  SendJson(response, Json::Value(Json::objectValue));
}

// An unknown name is 404 whatever status a test has set. With installerStatus 503, a known name
// gets 503 and an unknown one still 404.
void ToolboxHost::ServeInstaller(const std::string& name, httplib::Response& response) {
  const State state = Snapshot();
  auto it = state.installers.find(name);
  if (!IsPlainName(name) || it == state.installers.end() || state.installerStatus != 200) {
    response.status = it == state.installers.end() ? 404 : state.installerStatus;
    response.set_content("not available", "text/plain");
    return;
  }
  SendDownload(response, it->second, state.throttleMs, closing_);
}

// installerStatus is not consulted here, so a signature stays available while its installer is
// made to fail.
void ToolboxHost::ServeSignature(const std::string& name, httplib::Response& response) {
  const State state = Snapshot();
  auto it = state.installers.find(name);
  if (!IsPlainName(name) || it == state.installers.end()) {
    response.status = 404;
    response.set_content("not available", "text/plain");
    return;
  }
  SendSignature(response, it->second, state.badSignature, privateKeyPath_);
}

void ToolboxHost::Register(Routes& routes) {
  routes.Get(R"(/(.+)/version\.html)", [this](const httplib::Request&, httplib::Response& r) {
    r.set_content("version=" + Snapshot().version, "text/html");
  });
  routes.Get(R"(/(.+)/toolbox\.zip)", [this](const httplib::Request& q, httplib::Response& r) {
    const State state = Snapshot();
    if (state.zipStatus != 200) {
      r.status = state.zipStatus;
      r.set_content("<html><body>error</body></html>", "text/html");
      return;
    }
    // Packing on each request means edits in the list folder show up at once. The Host header
    // carries the address the client used, so "skin.xml" points back to the same server.
    const std::string archive = state.archive
                                    ? *state.archive
                                    : PackList(listFolder_, password_, q.get_header_value("Host"));
    if (archive.empty()) {
      r.status = 500;
      return;
    }
    SendDownload(r, archive, state.throttleMs, closing_);
  });
  routes.Get(R"(/download/([^/]+)\.sig)", [this](const httplib::Request& q, httplib::Response& r) {
    ServeSignature(q.matches[1].str(), r);
  });
  routes.Get(R"(/download/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
    const std::string name = q.matches[1].str();
    // This pattern also matches names ending in ".sig", so the result does not depend on which of
    // the two routes is tried first. "a.sh.sig" is served as the signature of "a.sh"; the size
    // test keeps a bare ".sig" from becoming an empty name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sig") == 0)
      ServeSignature(name.substr(0, name.size() - 4), r);
    else
      ServeInstaller(name, r);
  });
  routes.TestPost("/test/toolbox",
                  [this](const httplib::Request& q, httplib::Response& r) { Configure(q, r); });
}

}  // namespace backend
