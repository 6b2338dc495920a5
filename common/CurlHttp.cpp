/*
 * Sends HTTP requests through libcurl for one object at a time and hands back the reply as text,
 * or as a file for downloads. A request method gets its handle from OpenHandle, clears the shared
 * body, adds its own options and runs the transfer, during which the static callbacks append to
 * body and headerText. Perform then turns an oversized reply or an unfollowed redirect into an
 * error and converts the text; Download runs its transfer itself because it writes to disk. Since
 * the handle points back at the object, one object can serve one request at a time. The free
 * functions below convert and escape text.
 */
#include "common/CurlHttp.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/Log.h"
#include "common/ServiceSettings.h"
#include "platform/curl_tls.h"
#include "platform/filelock.h"
#include "platform/text.h"

namespace {

// Seconds, and typed long because curl_easy_setopt is variadic and reads a long for this kind of
// option.
constexpr long kConnectTimeout = 60;
constexpr long kLongTransferLimit = 30 * 60;
// Long transfers end when no byte has moved either way for this long.
std::atomic<long> g_stallSeconds{60};

struct UrlParts {
  std::string scheme;
  // An IPv6 host keeps its square brackets, as libcurl's URL parser returns it.
  std::string host;
};

// Splits the URL with libcurl's own parser, so the host judged here is the one libcurl would read
// from the same text. With flags 0 a URL without a scheme is refused. The parts are filled only on
// success.
bool ParseUrl(const std::string& url, UrlParts& parts) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  ok = ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
       curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) {
    parts.scheme = scheme;
    parts.host = host;
    // Lower-cased so that the plain string comparisons in IsLoopbackHost and MayCarryCredentials
    // hold for a host such as LOCALHOST.
    for (auto* s : {&parts.scheme, &parts.host})
      std::transform(s->begin(), s->end(), s->begin(),
                     [](unsigned char c) { return std::tolower(c); });
  }
  // Both strings are allocated by libcurl; after a failure either may still be null, which
  // curl_free accepts.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 &&
         b < 256 && c < 256 && d < 256;
}

// Gives "b.txt" for "/a/b.txt", the input itself when it has no slash, and an empty text when it
// ends in one.
std::string LastPathComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the bytes through wide text and back, so the result is whatever text::FromUtf8 could make
// of them, encoded again. Null or a length of zero or less gives an empty string.
std::string RepairUtf8(const char* bytes, int length) {
  if (!bytes || length <= 0) return {};
  return text::ToUtf8(text::FromUtf8(std::string_view(bytes, static_cast<size_t>(length))));
}

// libcurl keeps the pointer to a header list instead of copying it, so the guard must live until
// the transfer is over. An empty list is null, which curl_slist_free_all accepts.
struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
};

// The handle refers to the form without owning it, so the form has to outlive the transfer and be
// freed here.
struct MimeGuard {
  curl_mime* mime = nullptr;
  ~MimeGuard() { curl_mime_free(mime); }
};

// Releases the handle on every return path, including the early ones taken when credentials or
// files are refused.
struct HandleGuard {
  CURL* handle = nullptr;
  ~HandleGuard() {
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

CCurlHttp::CCurlHttp(int utf8ToAnsiFlag) : utf8ToAnsi(utf8ToAnsiFlag) {}

CCurlHttp::~CCurlHttp() = default;

// Marks the bundle as chosen, so OpenHandle no longer reads the setting, even when the path is
// empty.
void CCurlHttp::SetCaBundle(const std::string& path) {
  caBundle_ = path;
  caBundleSet_ = true;
}

void CCurlHttp::SetAbortCheck(std::function<bool()> abort) { abort_ = std::move(abort); }

namespace {

// libcurl calls this repeatedly during a transfer, on the thread that runs it; a nonzero result
// ends the transfer with CURLE_ABORTED_BY_CALLBACK. The check should therefore be quick.
int AbortWhenAsked(void* check, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<std::function<bool()>*>(check))() ? 1 : 0;
}

}  // namespace

// Builds a handle with the options the request methods share; the caller owns it and may override
// them, as Download does with the write function. It resets overflow_ but leaves body alone, so
// callers clear that themselves. Returns null when libcurl can't make a handle.
CURL* CCurlHttp::OpenHandle(const std::string& url) {
  CURL* h = curl_easy_init();
  if (!h) return nullptr;
  // The setting is read at the first request and then kept for the life of the object, so a later
  // change to it reaches new objects only.
  if (!caBundleSet_) {
    caBundle_ = text::ToUtf8(GetServiceSetting(L"Network", L"CaBundle"));
    caBundleSet_ = true;
  }
  overflow_ = false;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  CurlRestrictProtocols(h, url);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
  CurlApplyTrust(h, &caBundle_);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CCurlHttp::WriteStringCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  if (abort_) {
    // libcurl calls the progress function only while NOPROGRESS is 0. It gets the address of
    // abort_, so the check must not be replaced while a transfer runs.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenAsked);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &abort_);
  }
  return h;
}

// False means the credentials may not travel to this URL, and the caller must then send nothing.
// Without user and password there is nothing to protect, so the request goes on unauthenticated.
bool CCurlHttp::SetCredentials(CURL* h, const std::string& url, const std::string& user,
                               const std::string& password) {
  if (user.empty() && password.empty()) return true;
  if (!MayCarryCredentials(url)) {
    DebugPrint(L"credentials are sent only over https or to loopback\n");
    return false;
  }
  curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
  return true;
}

// Runs the transfer and settles what body holds afterwards, so callers can return body directly.
// The code returned may differ from libcurl's: an unfollowed redirect arrives as CURLE_OK but is
// reported as CURLE_HTTP_RETURNED_ERROR.
CURLcode CCurlHttp::Perform(CURL* h) {
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) DebugPrint(L"curl_easy_perform error = %d\n", static_cast<int>(rc));
  if (rc == CURLE_OK && CurlEndedOnRedirect(h)) {
    DebugPrint(L"redirect not followed\n");
    body.clear();
    headerText.clear();
    return CURLE_HTTP_RETURNED_ERROR;
  }
  // A callback that refuses data shows up in libcurl as a mere write error; the flag tells that
  // the size cap was the cause. The partial reply is dropped and its memory given back.
  if (overflow_) {
    DebugPrint(L"reply larger than %d bytes refused\n", static_cast<int>(kMaxReplyBytes));
    body.clear();
    body.shrink_to_fit();
    headerText.clear();
    return CURLE_FILESIZE_EXCEEDED;
  }
  // Converted once after the last byte, since a character may be split between two write
  // callbacks.
  if (utf8ToAnsi) body = Utf8ToAnsi(body);
  return rc;
}

// The limit is shared by all objects. Zero or a negative value restores 60 seconds, and a transfer
// already running keeps the limit it started with.
void CCurlHttp::SetStallLimit(long seconds) { g_stallSeconds = seconds > 0 ? seconds : 60; }

// Ends a transfer that stays below 1 byte per second for the stall time, with
// CURLE_OPERATION_TIMEDOUT.
void CCurlHttp::SetStallOptions(CURL* h) {
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
}

std::string CCurlHttp::Get(const std::string& url, const std::string& user,
                           const std::string& password) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) return {};
  // Cleared before the credential check, so a refused request can't hand out the reply of the
  // previous one.
  body.clear();
  if (!SetCredentials(g.handle, url, user, password)) return {};
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, 60L);
  Perform(g.handle);
  return body;
}

std::string CCurlHttp::PostForm(const std::string& url,
                                const std::map<std::string, std::string>& fields) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) return {};
  body.clear();
  MimeGuard form{curl_mime_init(g.handle)};
  AddFormFields(fields, form.mime);
  curl_easy_setopt(g.handle, CURLOPT_MIMEPOST, form.mime);
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, 60L);
  // By default libcurl repeats a POST as a GET without the form after a 301, 302 or 303.
  curl_easy_setopt(g.handle, CURLOPT_FOLLOWLOCATION, 1L);
  Perform(g.handle);
  return body;
}

std::string CCurlHttp::UploadFile(const std::string& url, const std::wstring& filePath,
                                  const std::map<std::string, std::string>& fields) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) return {};
  body.clear();
  // Cuts the path at the first NUL, which a path taken from a fixed-size buffer may carry; without
  // one, find gives npos and the whole path stays.
  const std::wstring path = filePath.substr(0, filePath.find(L'\0'));
  const std::string localPath = text::ToPathBytes(path);
  MimeGuard form{curl_mime_init(g.handle)};
  curl_mimepart* part = curl_mime_addpart(form.mime);
  curl_mime_name(part, "file");
  if (curl_mime_filedata(part, localPath.c_str()) != CURLE_OK) {
    DebugPrint(L"curl_easy_perform error = %d\n", static_cast<int>(CURLE_READ_ERROR));
    return {};
  }
  size_t slash = path.rfind(L'/');
  // Must follow curl_mime_filedata, which sets the remote name itself from the local path; this
  // call replaces it with the UTF-8 name without directories.
  curl_mime_filename(part,
                     ToUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1)).c_str());
  AddFormFields(fields, form.mime);
  curl_easy_setopt(g.handle, CURLOPT_MIMEPOST, form.mime);
  // A large file on a slow link takes as long as it takes, as long as bytes keep moving.
  SetStallOptions(g.handle);
  curl_easy_setopt(g.handle, CURLOPT_FOLLOWLOCATION, 1L);
  Perform(g.handle);
  return body;
}

namespace {

// The file a download fills, with the count that bounds it.
struct CappedFile {
  FILE* file = nullptr;
  uint64_t written = 0;
  uint64_t maxBytes = 0;
};

size_t WriteCappedFile(char* data, size_t size, size_t count, void* target) {
  auto* out = static_cast<CappedFile*>(target);
  const size_t n = size * count;
  // The cap is inclusive: with maxBytes 100 and 90 written, a chunk of 10 is stored and one of 11
  // is refused. Returning fewer bytes than offered makes libcurl fail the transfer.
  if (out->written + n > out->maxBytes) return 0;  // ends the transfer
  out->written += n;
  return CCurlHttp::WriteFileCallback(data, size, count, out->file);
}

}  // namespace

// Fills a temporary file and renames it over the target only after a complete 2xx reply, so a
// failed download leaves an existing target as it was. body is not touched.
bool CCurlHttp::Download(const std::string& url, const std::wstring& targetPath,
                         uint64_t maxBytes) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) return false;
  const std::string target = text::ToPathBytes(targetPath);
  // Locked while it fills, so a start-up sweep removes it only after a killed download.
  std::string temp;
  // Created beside the target because rename works only within one file system.
  const int fd = platform::CreateTempBeside(target, temp);
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    // fdopen takes over the descriptor only on success, so after a failure it is closed here and
    // the empty file removed.
    if (fd >= 0) {
      close(fd);
      std::remove(temp.c_str());
    }
    DebugPrint(L"fopen error\n");
    return false;
  }
  CappedFile out{file, 0, maxBytes};
  curl_easy_setopt(g.handle, CURLOPT_WRITEFUNCTION, &WriteCappedFile);
  curl_easy_setopt(g.handle, CURLOPT_WRITEDATA, &out);
  // Refuses at once a reply whose announced length is too large; WriteCappedFile covers replies
  // that announce none.
  curl_easy_setopt(g.handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(g.handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(g.handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, kLongTransferLimit);
  SetStallOptions(g.handle);
  CURLcode rc = curl_easy_perform(g.handle);
  if (rc != CURLE_OK) DebugPrint(L"curl_easy_perform error = %d\n", static_cast<int>(rc));
  long status = 0;
  curl_easy_getinfo(g.handle, CURLINFO_RESPONSE_CODE, &status);
  // Without this check the page sent with a 404 would be saved as the download, because libcurl
  // reports CURLE_OK for it.
  bool ok = rc == CURLE_OK && status >= 200 && status < 300;
  // Closed before the rename, since buffered bytes may reach the disk only now and a full disk
  // shows up as a failing fclose.
  if (std::fclose(file) != 0) ok = false;
  if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

std::string CCurlHttp::PostWithHeaders(const std::string& url, const std::string& requestBody,
                                       const std::vector<std::string>& headers) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) {
    DebugPrint(L"curl_easy_init error\n");
    return {};
  }
  body.clear();
  headerText.clear();
  SlistGuard list;
  for (const auto& line : headers) list.list = curl_slist_append(list.list, line.c_str());
  if (list.list) curl_easy_setopt(g.handle, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(g.handle, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so requestBody must stay unchanged until Perform
  // returns. It must not be this object's body, which was cleared above. The explicit size lets
  // the data contain NUL bytes.
  curl_easy_setopt(g.handle, CURLOPT_POSTFIELDS, requestBody.data());
  curl_easy_setopt(g.handle, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(requestBody.size()));
  curl_easy_setopt(g.handle, CURLOPT_HEADERFUNCTION, &CCurlHttp::HeaderCallback);
  curl_easy_setopt(g.handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, 30L);
  Perform(g.handle);
  return body;
}

std::string CCurlHttp::PostJson(const std::string& url, const std::string& json,
                                const std::string& user, const std::string& password) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) {
    DebugPrint(L"curl_easy_init error\n");
    return {};
  }
  body.clear();
  if (!SetCredentials(g.handle, url, user, password)) return {};
  SlistGuard list;
  list.list = curl_slist_append(nullptr, "Content-Type:application/json;charset=UTF-8");
  curl_easy_setopt(g.handle, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(g.handle, CURLOPT_POST, 1L);
  // No size is given, so libcurl measures the text with strlen and sends it up to the first NUL.
  curl_easy_setopt(g.handle, CURLOPT_POSTFIELDS, json.c_str());
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, 20L);
  Perform(g.handle);
  return body;
}

std::string CCurlHttp::Post(const std::string& url, const std::string& requestBody,
                            const std::string& header) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) {
    DebugPrint(L"curl_easy_init error\n");
    return {};
  }
  body.clear();
  SlistGuard list;
  if (!header.empty()) {
    list.list = curl_slist_append(nullptr, header.c_str());
    curl_easy_setopt(g.handle, CURLOPT_HTTPHEADER, list.list);
  }
  curl_easy_setopt(g.handle, CURLOPT_POST, 1L);
  curl_easy_setopt(g.handle, CURLOPT_POSTFIELDS, requestBody.data());
  curl_easy_setopt(g.handle, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(requestBody.size()));
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, 60L);
  Perform(g.handle);
  return body;
}

// Posts the file from its current position to its end and leaves it open for the caller. The file
// must be seekable, because the length is measured first.
bool CCurlHttp::PostFileStream(const std::string& url, FILE* file,
                               const std::vector<std::string>& headers, std::string* reply) {
  if (!file) return false;
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) return false;
  body.clear();
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  // Back to where the caller stood: a 100-byte file at position 40 gives start 40 and end 100, so
  // 60 bytes are announced and sent.
  if (end < start || std::fseek(file, start, SEEK_SET) != 0) return false;
  SlistGuard list;
  for (const auto& line : headers) list.list = curl_slist_append(list.list, line.c_str());
  list.list = curl_slist_append(list.list, "Content-Type: application/octet-stream");
  curl_easy_setopt(g.handle, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(g.handle, CURLOPT_POST, 1L);
  curl_easy_setopt(g.handle, CURLOPT_READDATA, file);  // libcurl reads it with fread
  curl_easy_setopt(g.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(end - start));
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, kLongTransferLimit);
  curl_easy_setopt(g.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(g.handle, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
  if (Perform(g.handle) != CURLE_OK) return false;
  // A caller may pass this object's own body as reply, which then already holds the text.
  if (reply && reply != &body) *reply = body;
  return true;
}

// Sends the files as parts of one form, each named "file". One that can't be read fails the call
// before anything is sent.
bool CCurlHttp::UploadFiles(const std::string& url, const std::vector<std::string>& paths,
                            std::string* reply) {
  HandleGuard g{OpenHandle(url)};
  if (!g.handle) return false;
  body.clear();
  MimeGuard form{curl_mime_init(g.handle)};
  for (const auto& path : paths) {
    curl_mimepart* part = curl_mime_addpart(form.mime);
    curl_mime_name(part, "file");
    if (curl_mime_filedata(part, path.c_str()) != CURLE_OK) {
      DebugPrint(L"curl_easy_perform error = %d\n", static_cast<int>(CURLE_READ_ERROR));
      return false;
    }
    curl_mime_filename(part, AnsiToUtf8(LastPathComponent(path)).c_str());
  }
  curl_easy_setopt(g.handle, CURLOPT_MIMEPOST, form.mime);
  curl_easy_setopt(g.handle, CURLOPT_TIMEOUT, kLongTransferLimit);
  SetStallOptions(g.handle);
  if (Perform(g.handle) != CURLE_OK) return false;
  if (reply && reply != &body) *reply = body;
  return true;
}

// Adds the fields as form parts with names and values percent-encoded, so the value "a b" travels
// as "a%20b". If escaping fails, the raw text is used.
void CCurlHttp::AddFormFields(const std::map<std::string, std::string>& fields, curl_mime* mime) {
  if (!mime) return;
  for (const auto& [name, value] : fields) {
    char* escapedName = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
    const std::string partName = escapedName ? escapedName : name;
    curl_free(escapedName);
    std::string contents = value;
    // The value of the field "s" goes out unescaped, byte for byte.
    if (partName != "s") {
      if (char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()))) {
        contents = escaped;
        curl_free(escaped);
      }
    }
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, partName.c_str());
    // libcurl copies the data here, so contents may go out of scope; the size keeps embedded NUL
    // bytes.
    curl_mime_data(part, contents.data(), contents.size());
  }
}

// True for https to any host and for http to a loopback host; the port plays no part. A URL that
// can't be parsed gives false.
bool CCurlHttp::MayCarryCredentials(const std::string& url) {
  UrlParts parts;
  if (!ParseUrl(url, parts)) return false;
  return parts.scheme == "https" || (parts.scheme == "http" && IsLoopbackHost(parts.host));
}

// Codes without a case give an empty text, among them 63 (CURLE_FILESIZE_EXCEEDED), which Perform
// returns for an oversized reply.
std::string CCurlHttp::GetErrorText(int code) {
  switch (code) {
    case 1:
      return "CURLE_UNSUPPORTED_PROTOCOL";
    case 2:
      return "CURLE_FAILED_INIT";
    case 3:
      return "CURLE_URL_MALFORMAT";
    case 5:
      return "CURLE_COULDNT_RESOLVE_PROXY";
    case 6:
      return "CURLE_COULDNT_RESOLVE_HOST";
    case 7:
      return "CURLE_COULDNT_CONNECT";
    case 8:
      return "CURLE_WEIRD_SERVER_REPLY";
    case 9:
      return "CURLE_REMOTE_ACCESS_DENIED";
    case 11:
      return "CURLE_FTP_WEIRD_PASS_REPLY";
    case 13:
      return "CURLE_FTP_WEIRD_PASV_REPLY";
    case 14:
      return "CURLE_FTP_WEIRD_227_FORMAT";
    case 15:
      return "CURLE_FTP_CANT_GET_HOST";
    case 17:
      return "CURLE_FTP_COULDNT_SET_TYPE";
    case 18:
      return "CURLE_PARTIAL_FILE";
    case 19:
      return "CURLE_FTP_COULDNT_RETR_FILE";
    case 21:
      return "CURLE_QUOTE_ERROR";
    case 22:
      return "CURLE_HTTP_RETURNED_ERROR";
    case 23:
      return "CURLE_WRITE_ERROR";
    case 25:
      return "CURLE_UPLOAD_FAILED";
    case 26:
      return "CURLE_READ_ERROR";
    case 27:
      return "CURLE_OUT_OF_MEMORY";
    case 28:
      return "CURLE_OPERATION_TIMEDOUT";
    case 52:
      return "CURLE_GOT_NOTHING";
    default:
      return {};
  }
}

std::string CCurlHttp::ToUtf8(const std::wstring& wide) { return text::ToUtf8(wide); }

size_t CCurlHttp::WriteStringCallback(char* data, size_t size, size_t count, void* self) {
  if (!self) return 0;
  auto* http = static_cast<CCurlHttp*>(self);
  // Checked before appending, so body never grows past the cap; a reply of exactly kMaxReplyBytes
  // still passes.
  if (http->body.size() + size * count > kMaxReplyBytes) {
    http->overflow_ = true;
    return 0;  // ends the transfer
  }
  http->body.append(data, size * count);
  return size * count;
}

// Returns the count fwrite managed, so a short write, as on a full disk, makes libcurl end the
// transfer.
size_t CCurlHttp::WriteFileCallback(char* data, size_t size, size_t count, void* file) {
  if (!file) return 0;
  return std::fwrite(data, 1, size * count, static_cast<FILE*>(file));
}

// Collects the raw header lines, status line included. Going over the cap sets the same flag as an
// oversized body, so Perform fails the request.
size_t CCurlHttp::HeaderCallback(char* data, size_t size, size_t count, void* self) {
  if (!self) return 0;
  auto* http = static_cast<CCurlHttp*>(self);
  if (http->headerText.size() + size * count > kMaxHeaderBytes) {
    http->overflow_ = true;
    return 0;
  }
  http->headerText.append(data, size * count);
  return size * count;
}

void CurlGlobalInit() {
  // OpenSSL reads its configuration here, on the thread that starts the program, rather than
  // inside whichever worker makes the first request once libcurl is loaded: what that leaves in
  // the thread's error queue then lives as long as the process instead of being lost.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  // Has to run before other threads use libcurl. A failure is only logged, and the program goes
  // on.
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
    DebugPrint(L"curl_global_init return code err.\n");
}

// The ANSI code page is taken to be UTF-8 here, so both directions do the same thing: pass the
// bytes through RepairUtf8.
std::string AnsiToUtf8(const char* bytes, int length) { return RepairUtf8(bytes, length); }
std::string AnsiToUtf8(const std::string& s) {
  return RepairUtf8(s.data(), static_cast<int>(s.size()));
}
std::string Utf8ToAnsi(const char* bytes, int length) { return RepairUtf8(bytes, length); }
std::string Utf8ToAnsi(const std::string& s) {
  return RepairUtf8(s.data(), static_cast<int>(s.size()));
}

// The length must be given: -1 yields an empty text instead of reading up to the NUL.
std::wstring Utf8ToStdWString(const char* bytes, int length) {
  if (!bytes || length <= 0) return {};
  return text::FromUtf8(std::string_view(bytes, static_cast<size_t>(length)));
}
std::wstring Utf8ToStdWString(const std::string& s) {
  return Utf8ToStdWString(s.data(), static_cast<int>(s.size()));
}

// Percent-encodes control characters, spaces, bytes from 0x7F up and the listed characters, one
// byte at a time: a two-byte character C3 A9 becomes "%C3%A9". Separators such as / ? & = pass
// unchanged, so a whole URL can go in. Call it once per text, because % is escaped too and "%20"
// would become "%2520". Null gives an empty text.
std::string EscapeUrlText(const char* input) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kUnsafe[] = " <>\"#%{}|\\^[]`";
  std::string out;
  if (!input) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(input); *p; ++p) {
    if (*p <= 0x20 || *p >= 0x7F || std::strchr(kUnsafe, *p)) {
      out += '%';
      // High four bits first, then the low four: 0x20 gives "20".
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}
