#pragma once
// One HTTP(S) request over libcurl. Build a CCurlHttp on the stack, call one operation, take
// the reply it returns. Every operation makes and cleans up its own easy handle.
//
// Every request: only http and https (also on redirects), and a request that starts on https
// follows no redirect to http; certificates and host names are always verified, against the
// system's store plus the extra CA file of the "CaBundle" setting; connect and transfer
// time-outs (uploads and downloads: a stall limit, no progress for 60 s); HTTP basic
// credentials only over https or to a loopback address (otherwise the request is not sent).
// Reply bodies kept in memory are capped at kMaxReplyBytes: a larger reply ends the transfer
// and the operation fails with an empty body. A reply that ends on a redirect (one the
// operation does not follow, or whose target was refused) fails the operation with an empty
// body too; apart from that, operations returning a body check no HTTP status: callers judge
// the body.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CCurlHttp {
 public:
  // JSON and text replies, the longest being a two-hour recording's text with word timings.
  static constexpr size_t kMaxReplyBytes = 8u << 20;
  static constexpr size_t kMaxHeaderBytes = 1u << 20;

  explicit CCurlHttp(int utf8ToAnsi = 0);
  ~CCurlHttp();
  CCurlHttp(const CCurlHttp&) = delete;
  CCurlHttp& operator=(const CCurlHttp&) = delete;

  // GET with basic authentication "user:password" (none when both are empty).
  std::string Get(const std::string& url, const std::string& user, const std::string& password);
  // Multipart form POST of the fields (see AddFormFields).
  std::string PostForm(const std::string& url, const std::map<std::string, std::string>& fields);
  // Multipart POST: the file as part "file" (its UTF-8 name as file name), then the fields.
  std::string UploadFile(const std::string& url, const std::wstring& filePath,
                         const std::map<std::string, std::string>& fields);
  // GET into a temporary file beside the target, renamed over the target only after a
  // complete transfer with a 2xx status of at most maxBytes; on failure (a larger reply too,
  // refused when announced and ended when it goes over) the old target stays as it was.
  bool Download(const std::string& url, const std::wstring& targetPath, uint64_t maxBytes);
  // POST of the exact body bytes with the given header lines ("Name: value"); the reply's
  // header lines are kept in headerText.
  std::string PostWithHeaders(const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers);
  // POST of a JSON text with basic authentication.
  std::string PostJson(const std::string& url, const std::string& json, const std::string& user,
                       const std::string& password);
  // POST of the body with one header line (none when empty).
  std::string Post(const std::string& url, const std::string& body, const std::string& header);
  // POST of the rest of an open file as the body, read while it is sent, with the given header
  // lines; true when the transfer completed, the reply body in *reply.
  bool PostFileStream(const std::string& url, FILE* file, const std::vector<std::string>& headers,
                      std::string* reply);
  // Multipart POST with one part "file" per path; on success the body is copied to *reply.
  bool UploadFiles(const std::string& url, const std::vector<std::string>& paths,
                   std::string* reply);

  // Appends one part per field in key order; names and values are percent-escaped (every byte
  // but letters, digits and "-._~"), except that the value of the field "s" goes unescaped.
  static void AddFormFields(const std::map<std::string, std::string>& fields, curl_mime* mime);
  // Whether basic credentials may go to this address: https, or http to a loopback host.
  static bool MayCarryCredentials(const std::string& url);
  // "CURLE_..." for the codes the program reports, else empty.
  static std::string GetErrorText(int code);
  static std::string ToUtf8(const std::wstring& wide);

  static size_t WriteStringCallback(char* data, size_t size, size_t count, void* self);
  static size_t WriteFileCallback(char* data, size_t size, size_t count, void* file);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);

  // A PEM file of extra trusted CAs for this object's requests, in place of the setting.
  void SetCaBundle(const std::string& path);
  // How long an upload or download may go without progress before it fails (tests shorten it;
  // 0 or less restores 60 s). Process-wide.
  static void SetStallLimit(long seconds);
  // This object's requests end as failed once abort() returns true (checked at least about
  // once a second while a request waits, and on every piece of data).
  void SetAbortCheck(std::function<bool()> abort);

  std::string body;        // reply body of the request under way
  std::string headerText;  // reply header lines of the last PostWithHeaders
  int utf8ToAnsi;          // nonzero: the reply body is converted to the ANSI code page

 private:
  CURL* OpenHandle(const std::string& url);
  bool SetCredentials(CURL* handle, const std::string& url, const std::string& user,
                      const std::string& password);
  CURLcode Perform(CURL* handle);
  static void SetStallOptions(CURL* handle);

  std::string caBundle_;
  bool caBundleSet_ = false;
  bool overflow_ = false;  // the reply went over a cap
  std::function<bool()> abort_;
};

// Starts libcurl for the process (CURL_GLOBAL_ALL); call once before any request.
void CurlGlobalInit();

// The ANSI code page is UTF-8 here: these check and repair the bytes (bad sequences become
// U+FFFD). A null pointer or a length of 0 or less gives an empty text.
std::string AnsiToUtf8(const char* bytes, int length);
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const char* bytes, int length);
std::string Utf8ToAnsi(const std::string& text);
std::wstring Utf8ToStdWString(const char* bytes, int length);
std::wstring Utf8ToStdWString(const std::string& text);

// URL escaping of the characters that are unsafe in an address (blanks, controls, non-ASCII
// bytes and " <>\"#%{}|\\^[]`"); reserved characters stay.
std::string EscapeUrlText(const char* text);
