/*
 * Builds signed requests for the speech, storage and account services, and posts the speech ones
 * as multipart forms through libcurl. A speech call starts from the common fields, adds its own,
 * signs the set and only then posts it, since a field added later would not be covered by the
 * signature. The recognise loop uploads once, then polls with the code from the upload's reply.
 * Signatures cover the raw values; escaping applies only to what is sent.
 */
#include "support/SignedRequests.h"

#include <curl/curl.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "common/JsonFields.h"

namespace backendtest {
namespace {

std::string Base64(const unsigned char* data, size_t size) {
  // EVP_EncodeBlock writes four characters per three bytes, rounded up, plus a terminating NUL: a
  // 32-byte MAC needs 45 bytes and comes back as 44 characters, so the NUL is cut off afterwards.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
  out.resize(n);
  return out;
}

std::string Escape(const std::string& text) {
  char* e = curl_easy_escape(nullptr, text.c_str(), int(text.size()));
  std::string r = e;
  curl_free(e);
  return r;
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // Returning less than was offered would make libcurl abort the transfer with a write error.
  return size * count;
}

}  // namespace

std::string SpeechSignature(const Fields& fields) {
  std::string text;
  // The map iterates in name order, so the signed text is sorted whatever order the fields were
  // set in. Blank values are left out: the common fields' empty adid and partner_id are posted but
  // not signed.
  for (const auto& [k, v] : fields) {
    if (k == "s" || k == "file" || v.empty()) continue;
    if (!text.empty()) text += "&";
    text += k + "=" + v;
  }
  const std::string b64 = testsupport::BackendServer::ServiceKey("SK2");
  std::string key(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  // EVP_DecodeBlock counts padding as zero bytes: 44 characters ending in one '=' give 33, cut
  // here to the 32 real key bytes.
  key.resize(n - (b64.size() >= 2 && b64[b64.size() - 2] == '=' ? 2 : b64.back() == '=' ? 1 : 0));
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
  return Base64(mac, len);
}

Fields SpeechCommonFields(const std::string& username) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return {{"adid", ""},
          {"partner_id", ""},
          {"product_id", "61"},
          {"username", username},
          {"version", "215"},
          {"uid", "0123456789ABCDEF"},
          {"platform", "windows"},
          {"t", std::to_string(ms)}};
}

std::string PostSpeechForm(const std::string& url, const Fields& fields,
                           const std::string& filePath) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_mime* mime = curl_mime_init(curl.get());
  for (const auto& [k, v] : fields) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, Escape(k).c_str());
    // The signature is Base64 and goes out unescaped, so its '+', '/' and '=' reach the host as
    // they are.
    const std::string value = k == "s" ? v : Escape(v);
    curl_mime_data(part, value.data(), value.size());
  }
  if (!filePath.empty()) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, filePath.c_str());
  }
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, testsupport::BackendServer::CaFile().c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(curl.get());
  // The form must outlive the transfer that reads it, so it is freed only after the perform call.
  curl_mime_free(mime);
  // An HTTP error status still yields its body, as only a failed transfer changes rc.
  return rc == CURLE_OK ? body : std::string();
}

std::string SpeechUpload(const testsupport::BackendServer& server, const std::string& file,
                         const std::string& language, int seconds) {
  Fields f = SpeechCommonFields("tester");
  f["audio_lenth"] = std::to_string(seconds);
  f["language"] = language;
  f["need_split"] = "0";
  f["s"] = SpeechSignature(f);
  return PostSpeechForm(server.HttpsUrl() + "/st/audio_to_text", f, file);
}

std::string SpeechPrint(const testsupport::BackendServer& server, const std::string& md5,
                        const std::string& language) {
  Fields f = SpeechCommonFields("tester");
  f["language"] = language;
  f["md5_str"] = md5;
  f["s"] = SpeechSignature(f);
  return PostSpeechForm(server.HttpsUrl() + "/st/audio_print_text", f);
}

std::string SpeechRecognise(const testsupport::BackendServer& server, const std::string& file,
                            const std::string& language, int seconds, std::chrono::seconds limit) {
  Json::Value upload;
  if (!ParseJsonObject(SpeechUpload(server, file, language, seconds), upload) ||
      upload["result"].asInt() != 1)
    return "";
  // The limit is checked only between queries, so one already under way can overrun it, by up to
  // its own 60-second timeout.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    Json::Value reply;
    if (!ParseJsonObject(SpeechPrint(server, upload["md5_code"].asString(), language), reply) ||
        reply["result"].asInt() != 1)
      return "";
    if (reply["is_complete"].asBool()) return reply["txt"].asString();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char out[16];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string r;
  for (unsigned i = 0; i < len; ++i) {
    r += hex[out[i] >> 4];
    r += hex[out[i] & 15];
  }
  return r;
}

std::string ServiceKeyBytes(const std::string& name) {
  const std::string b64 = testsupport::BackendServer::ServiceKey(name);
  std::string key(b64.size(), '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  // A failed decode returns a negative count and yields an empty key. Otherwise each trailing '='
  // takes off one zero byte: "QQ==" decodes to 3 bytes and keeps 1.
  size_t size = n < 0 ? 0 : size_t(n);
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '=' && size > 0; --i) --size;
  key.resize(size);
  return key;
}

std::string StorageQuery(const std::string& method, const std::string& bucket,
                         const std::string& key, const std::string& secret,
                         const std::string& access) {
  static const char kDigits[] = "0123456789abcdef";
  auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
  };
  const std::string t = std::to_string(std::time(nullptr));
  // The time and the 600 seconds signed here must equal those in the query below, or the signature
  // would not match it.
  const std::string text = method + "\n" + bucket + "\n" + key + "\n" + t + "\n600";
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), int(secret.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
  return "?bucket=" + Escape(bucket) + "&key=" + Escape(key) + "&access=" + hex(access) +
         "&time=" + t + "&expires=600&sign=" + hex(std::string(reinterpret_cast<char*>(mac), len));
}

std::string AccountQuery(const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::string& signingText) {
  std::string signedText, query;
  // Both strings follow the caller's order. With a=1 and username "a b", the signed text is
  // "a=1&username=a b" followed directly by signingText, while the query carries "username=a%20b".
  for (const auto& [k, v] : pairs) {
    if (!signedText.empty()) {
      signedText += "&";
      query += "&";
    }
    signedText += k + "=" + v;
    query += k + "=" + (k == "username" ? Escape(v) : v);
  }
  return query + "&s=" + Md5Hex(signedText + signingText);
}

}  // namespace backendtest
