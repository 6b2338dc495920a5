/*
 * Builds JSON records from the reporter's fields, encrypts them and posts each to the page for its
 * kind, on the caller's thread or on a single send thread. Actions, errors, events and suggestions
 * pass through SendRecord; an error file goes straight to Dispatch, since it is uploaded as it is.
 * Dispatch keeps a copy as the last report under mutex_, and Deliver then works on its own copy
 * without the lock. Delivery still reads host, AppId, Version and Os from the object, so these
 * must not change while a background send runs.
 */
#include "online/StatsReporter.h"

#include <curl/curl.h>
#include <json/json.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

#include "common/Aes.h"
#include "common/Base64.h"
#include "common/CurlClient.h"
#include "common/ServiceSettings.h"
#include "online/Update.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

// Action types share this number range: Post sends any kind not named here to action.ashx, so a
// new action type must stay clear of 5 to 8.
constexpr int kKindEvents = 5;
constexpr int kKindError = 6;
constexpr int kKindErrorFile = 7;
constexpr int kKindSuggest = 8;
constexpr size_t kStatsKeyLength = 16;
constexpr size_t kUploadReplyLimit = 1023;
constexpr long kUploadTimeoutSeconds = 60;

std::string Ansi(const std::wstring& text) {
  // Cuts at the first NUL: L"ab\0c" gives "ab". Without a NUL, find returns npos and substr keeps
  // the whole text.
  return text::ToUtf8(std::wstring_view(text).substr(0, text.find(L'\0')));
}

long ToNumber(const std::wstring& text) {
  // wcstol does not reset errno on success, so an old ERANGE would turn a good number into 0.
  errno = 0;
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : value;
}

std::string Styled(const Json::Value& record) { return record.toStyledString(); }

struct UploadReply {
  std::string body;
  bool tooLong = false;
};

size_t CollectUploadReply(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<UploadReply*>(user);
  const size_t n = size * count;
  // Returning less than was offered makes libcurl end the transfer with an error. With 1000 bytes
  // held, a chunk of 23 still fits, while one of 24 makes 1024 and is refused.
  if (reply->body.size() + n > kUploadReplyLimit) {
    reply->tooLong = true;
    return 0;
  }
  reply->body.append(data, n);
  return n;
}

std::string Escape(CURL* handle, const std::string& text) {
  char* escaped = curl_easy_escape(handle, text.c_str(), static_cast<int>(text.size()));
  std::string result = escaped ? escaped : "";
  // The escaped text belongs to libcurl and has to go back through curl_free, which also accepts
  // null.
  curl_free(escaped);
  return result;
}

}  // namespace

long ParseStatsReply(const std::wstring& reply) { return ToNumber(reply); }

std::wstring GetOsName() {
  wchar_t buffer[260] = {};
  if (!GetOsVersionName(buffer, 260)) return L"";
  return buffer;
}

CStatsReporter::CStatsReporter() = default;

CStatsReporter::~CStatsReporter() {
  // The send thread uses this object, and destroying a joinable std::thread ends the program, so
  // it is joined before the members go.
  WaitSendThread();
  ClearEvents();
}

void CStatsReporter::SetChannelCode(const std::wstring& text) { ChannelCode = Ansi(text); }
void CStatsReporter::SetVersion(const std::wstring& text) { Version = Ansi(text); }
void CStatsReporter::SetMachineCode(const std::wstring& text) { MachineCode = Ansi(text); }
void CStatsReporter::SetOs(const std::wstring& text) { Os = Ansi(text); }

void CStatsReporter::SetHost(const std::wstring& baseUrl) {
  host = baseUrl;
  while (!host.empty() && host.back() == L'/') host.pop_back();
}

std::string CStatsReporter::payload() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_.payload;
}

int CStatsReporter::kind() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_.kind;
}

std::string CStatsReporter::StatsKey() const {
  return Ansi(GetServiceSetting(L"Credentials", L"StatsKey"));
}

std::string CStatsReporter::PageUrl(const char* page) const { return Ansi(host) + "/" + page; }

std::string CStatsReporter::BuildActionRecord(int type) const {
  Json::Value record(Json::objectValue);
  record["AppId"] = AppId;
  record["AppApiId"] = AppApiId;
  record["TypeId"] = type;
  record["OsBit"] = OsBit;
  record["ChannelCode"] = ChannelCode;
  record["Version"] = Version;
  record["MachineCode"] = MachineCode;
  record["Os"] = Os;
  long adId = ToNumber(GetAdId(false));
  // long can be wider than int; a number that does not fit is reported as 0 instead of being cut
  // by the cast.
  if (adId > INT_MAX || adId < INT_MIN) adId = 0;
  record["AdId"] = static_cast<int>(adId);
  return Styled(record);
}

std::string CStatsReporter::EncryptPayload(const std::string& text) const {
  const std::string key = StatsKey();
  // The key length selects AES-128. Padding fills the last block, so a record of 20 bytes gives 32
  // bytes of cipher before Base64, and one of 16 bytes also gives 32.
  if (key.size() != kStatsKeyLength) return {};
  const std::optional<std::string> cipher = AesEncryptEcbPkcs7(text, key);
  if (!cipher) return {};
  return Base64Encode(*cipher);
}

bool CStatsReporter::SendAction(int type, bool background) {
  return SendRecord(type, BuildActionRecord(type), background);
}

bool CStatsReporter::SendRecord(int kind, const std::string& text, bool background) {
  Report report;
  report.kind = kind;
  report.payload = EncryptPayload(text);
  return Dispatch(std::move(report), background);
}

bool CStatsReporter::Dispatch(Report report, bool background) {
  // In the background true means only that the thread was started; the host's answer is not passed
  // back.
  if (background) return StartSendThread(std::move(report));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = report;
  }
  // Runs outside the lock, so a slow host does not hold up payload(), kind() or AddEvent.
  return Deliver(report);
}

bool CStatsReporter::StartSendThread(Report report) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sendThread_.joinable()) {
    if (!sendDone_->load()) return false;  // the previous report still goes: this one is dropped
    // An ended thread stays joinable until joined, and assigning over a joinable std::thread would
    // end the program. The join is short, because the flag is the last thing the thread sets.
    sendThread_.join();
  }
  last_ = report;
  sendDone_ = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own reference to the flag and so never reads the sendDone_ member, which
  // mutex_ guards.
  auto done = sendDone_;
  sendThread_ = platform::StartThread([this, report = std::move(report), done] {
    Deliver(report);
    done->store(true);
  });
  return true;
}

void CStatsReporter::PostPayload() {
  Report report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report = last_;
  }
  Deliver(report);
}

// Neither this method nor Post or Upload may take mutex_: IsSendThreadRunning joins the send
// thread while holding it, and the two would wait for each other.
bool CStatsReporter::Deliver(const Report& report) const {
  return report.kind == kKindErrorFile ? Upload(report.errorFile) : Post(report);
}

bool CStatsReporter::Post(const Report& report) const {
  const char* page = report.kind == kKindEvents    ? "event.ashx"
                     : report.kind == kKindError   ? "error.ashx"
                     : report.kind == kKindSuggest ? "suggest.ashx"
                                                   : "action.ashx";
  std::wstring reply;
  const int posted =
      HttpPostForm(text::FromUtf8(PageUrl(page)), report.payload.data(),
                   static_cast<int>(report.payload.size()), &reply, /*utf8=*/1, /*useCurl=*/1);
  // The request has to succeed and the reply has to be a number above 0: "12" passes, "0", "-3"
  // and a page of text do not.
  return posted && ToNumber(reply) > 0;
}

bool CStatsReporter::SendError(const std::wstring& text, bool background) {
  Json::Value record(Json::objectValue);
  record["AppId"] = AppId;
  record["OsBit"] = OsBit;
  record["Version"] = Version;
  record["ChannelCode"] = ChannelCode;
  record["Content"] = Ansi(text);
  return SendRecord(kKindError, Styled(record), background);
}

void CStatsReporter::AddEvent(const std::wstring& code, int times, bool modeFlag,
                              const std::wstring& value) {
  auto event = std::make_unique<StatsEvent>();
  event->Code = Ansi(code);
  event->Value = Ansi(value);
  event->Times = times;
  event->Mode = modeFlag ? 2 : 1;
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
}

bool CStatsReporter::SendEvents(bool background) {
  Json::Value record(Json::objectValue);
  {
    // This lock must end before SendRecord, because Dispatch takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty()) return false;
    Json::Value logs(Json::arrayValue);
    for (const auto& event : events_) {
      Json::Value entry(Json::objectValue);
      entry["Code"] = event->Code;
      entry["Value"] = event->Value;
      entry["Times"] = event->Times;
      entry["Mode"] = event->Mode;
      logs.append(entry);
    }
    // Emptied under the same lock as the copying, so an event added by another thread lands either
    // in this record or in the next one.
    events_.clear();
    record["Logs"] = logs;
  }
  record["AppId"] = AppId;
  record["OsBit"] = OsBit;
  record["Version"] = Version;
  record["Username"] = Username;
  record["MachineCode"] = MachineCode;
  record["ChannelCode"] = ChannelCode;
  return SendRecord(kKindEvents, Styled(record), background);
}

bool CStatsReporter::SendSuggest(const wchar_t* content, const wchar_t* contact) {
  Json::Value record(Json::objectValue);
  record["AppId"] = AppId;
  record["OsBit"] = OsBit;
  record["Version"] = Version;
  record["ChannelCode"] = ChannelCode;
  // A null pointer leaves the member out of the record; an empty text is still sent as "".
  if (content) record["Content"] = text::ToUtf8(content);
  if (contact) record["Contact"] = text::ToUtf8(contact);
  return SendRecord(kKindSuggest, Styled(record), false);
}

bool CStatsReporter::SendErrorFile(const std::wstring& path, bool background) {
  Report report;
  report.kind = kKindErrorFile;
  report.errorFile = path;
  return Dispatch(std::move(report), background);
}

bool CStatsReporter::UploadErrorFile() {
  std::wstring path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dispatch replaces last_ as a whole, so the path is set only if the latest report was an
    // error file.
    path = last_.errorFile;
  }
  return Upload(path);
}

bool CStatsReporter::Upload(const std::wstring& path) const {
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  // Version and system name hold blanks, "/" and parentheses: escaped into the address.
  const std::string url = PageUrl("errorfile.ashx") + "?aid=" + std::to_string(AppId) +
                          "&v=" + Escape(handle, Version) + "&os=" + Escape(handle, Os);
  curl_mime* mime = curl_mime_init(handle);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  // A file that cannot be read skips the transfer but still reaches the clean-up below.
  bool ok = curl_mime_filedata(part, Ansi(path).c_str()) == CURLE_OK;
  UploadReply reply;
  if (ok) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this libcurl may use signals for its time-outs, which does not suit a transfer on
    // the send thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kUploadTimeoutSeconds);
    ApplyTlsOptions(handle);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectUploadReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    ok = curl_easy_perform(handle) == CURLE_OK;
  }
  long status = 0;
  const char* type = nullptr;
  if (ok) {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The text belongs to the handle, so it is used before curl_easy_cleanup; it stays null when
    // the reply has no Content-Type.
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    // Stricter than Post: the body must be exactly "1", so "2" or "1" with a line end counts as
    // failure.
    ok = status == 200 && type && strncasecmp(type, "text/", 5) == 0 && !reply.tooLong &&
         reply.body == "1";
  }
  curl_mime_free(mime);
  curl_easy_cleanup(handle);
  return ok;
}

void CStatsReporter::ClearEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

bool CStatsReporter::IsSendThreadRunning(bool wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sendThread_.joinable()) return false;
  if (!wait && !sendDone_->load()) return true;
  // Reached when the thread has ended or the caller chose to wait; in the second case mutex_ is
  // held until the delivery is over.
  sendThread_.join();
  return false;
}

bool CStatsReporter::IsUploadingErrorFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendThread_.joinable() && !sendDone_->load() && last_.kind == kKindErrorFile;
}

void CStatsReporter::WaitSendThread() { IsSendThreadRunning(true); }
