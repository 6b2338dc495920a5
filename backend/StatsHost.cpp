/*
 * Takes reports posted over HTTP, checks them and keeps the accepted ones both in memory and as
 * JSON lines in a file. Register binds the pages: TakeRecord decrypts and parses a body,
 * TakeErrorFile reads a form with a file, and both pass an entry to Keep and answer "1", or "0"
 * when a check fails. mutex_ guards kept_ and the appending to the file, and the test route reads
 * kept_ under it too.
 */
#include "backend/StatsHost.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "common/JsonFields.h"

namespace backend {

namespace {

const char kRecordsFile[] = "stats-records.jsonl";
constexpr size_t kStatsKeyLength = 16;
constexpr size_t kMaxErrorFile = 4u << 20;

void Answer(httplib::Response& response, bool ok) {
  response.set_content(ok ? "1" : "0", "text/plain; charset=utf-8");
}

bool DecodeBase64(const std::string& text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  bytes.resize(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t fill = 0;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off: "QQ==" gives n =
  // 3 and fill = 2, which leaves the one byte "A".
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && fill < 2; --i) ++fill;
  bytes.resize(static_cast<size_t>(n) - fill);
  return true;
}

// A number written as an integer, as the program writes them (never with a fraction).
bool IsWholeNumber(const Json::Value& record, const char* name) {
  // The type is tested rather than the value, so 53 passes and 53.0, which is parsed as a real
  // number, does not.
  const Json::ValueType type = JsonMember(record, name).type();
  return type == Json::intValue || type == Json::uintValue;
}

}  // namespace

// The key's length is not checked here: with any length but 16, DecryptPayload fails and each
// record is answered "0".
StatsHost::StatsHost(const Secrets& secrets, const std::string& stateFolder)
    : key_(secrets.Credential("StatsKey")), recordsPath_(stateFolder + "/" + kRecordsFile) {}

bool StatsHost::DecryptPayload(const std::string& base64, const std::string& key,
                               std::string& plain) {
  std::string cipher;
  // AES-128 reads 16 bytes from the key pointer whatever the string holds, so a shorter key must
  // be stopped here.
  if (key.size() != kStatsKeyLength || !DecodeBase64(base64, cipher) || cipher.empty() ||
      cipher.size() % 16 != 0)
    return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  // Has room for one block more than the input, which EVP_DecryptUpdate may ask for. On a later
  // failure plain is left with unfinished bytes, so it is of use only after true.
  plain.assign(cipher.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1)
    return false;
  // The last block is held back until the final call, which checks and strips its padding. For 20
  // bytes of text in 32 of cipher, n is 16 and tail is 4.
  plain.resize(static_cast<size_t>(n + tail));
  return true;
}

bool StatsHost::IsActionRecord(const Json::Value& record) {
  // The nine are the five whole numbers and four strings named below, so a record with an extra
  // member fails.
  if (!record.isObject() || record.size() != 9) return false;
  for (const char* name : {"AppId", "AppApiId", "TypeId", "OsBit", "AdId"})
    if (!IsWholeNumber(record, name)) return false;
  for (const char* name : {"ChannelCode", "Version", "MachineCode", "Os"})
    if (!JsonMember(record, name).isString()) return false;
  int appId = 0, apiId = 0, type = 0, bits = 0;
  return ReadJsonInt(record, "AppId", appId) && ReadJsonInt(record, "AppApiId", apiId) &&
         ReadJsonInt(record, "TypeId", type) && ReadJsonInt(record, "OsBit", bits) && appId == 53 &&
         apiId == 61 && type >= 1 && type <= 4 && (bits == 32 || bits == 64);
}

void StatsHost::Keep(Json::Value entry) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Written out before entry is moved into kept_. JSON escapes line breaks inside strings, so each
  // entry stays on one line.
  const std::string line = Json::writeString(builder, entry) + "\n";
  // One lock covers both stores, so the file's lines have the order of kept_ and don't mix. If the
  // file can't be opened, the entry is in kept_ alone.
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.append(std::move(entry));
  if (FILE* file = std::fopen(recordsPath_.c_str(), "a")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

void StatsHost::TakeRecord(const std::string& page, const httplib::Request& request,
                           httplib::Response& response) {
  std::string text;
  Json::Value record;
  // The order matters: text is parsed only once decrypted, and its members are looked at only once
  // it is an object. Pages other than action.ashx may send an object of any shape.
  if (!DecryptPayload(request.body, key_, text) || !ParseJson(text, record) || !record.isObject() ||
      (page == "action.ashx" && !IsActionRecord(record))) {
    Answer(response, false);
    return;
  }
  Json::Value entry(Json::objectValue);
  entry["page"] = page;
  // The decrypted text itself is kept, not the parsed record, so its spacing and member order
  // survive.
  entry["text"] = text;
  Keep(std::move(entry));
  Answer(response, true);
}

void StatsHost::TakeErrorFile(const httplib::Request& request, httplib::Response& response) {
  const auto file = request.files.find("file");
  const std::string aid = request.get_param_value("aid");
  // The iterator is tested before it is used. An empty aid needs its own test, since the search
  // for a non-digit finds nothing in it either.
  const bool ok = file != request.files.end() && file->second.content.size() <= kMaxErrorFile &&
                  !aid.empty() && aid.find_first_not_of("0123456789") == std::string::npos;
  if (!ok) {
    Answer(response, false);
    return;
  }
  Json::Value entry(Json::objectValue);
  entry["page"] = "errorfile.ashx";
  entry["aid"] = aid;
  entry["v"] = request.get_param_value("v");
  entry["os"] = request.get_param_value("os");
  entry["filename"] = file->second.filename;
  entry["content"] = file->second.content;
  Keep(std::move(entry));
  Answer(response, true);
}

void StatsHost::Register(Routes& routes) {
  for (const char* page : {"action.ashx", "event.ashx", "error.ashx", "suggest.ashx"}) {
    // Copied into the handler, which runs long after this loop has ended.
    const std::string name = page;
    routes.Post("/" + name, [this, name](const httplib::Request& q, httplib::Response& r) {
      TakeRecord(name, q, r);
    });
  }
  RouteOptions errorFile;
  // 4194304 + 65536 = 4259840 bytes, so a file of the full size isn't refused because of its form.
  errorFile.maxBody = kMaxErrorFile + 64 * 1024;  // the file and the form around it
  routes.Post(
      "/errorfile.ashx",
      [this](const httplib::Request& q, httplib::Response& r) { TakeErrorFile(q, r); }, errorFile);
  routes.TestGet("/test/stats", [this](const httplib::Request&, httplib::Response& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    SendJson(r, kept_);
  });
}

}  // namespace backend
