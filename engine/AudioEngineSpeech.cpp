// The speech-host road of the engine: upload an audio file, poll for its text, file the word
// timings as subtitle entries, and hand each text to the notify window.
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "common/Base64.h"
#include "common/CurlHttp.h"
#include "common/HmacSha256.h"
#include "common/JsonFields.h"
#include "common/LangData.h"
#include "common/PrivateMessages.h"
#include "common/ServiceSettings.h"
#include "engine/AudioEngine.h"
#include "engine/SrtEntry.h"
#include "platform/text.h"

namespace {

constexpr char kUploadPath[] = "/st/audio_to_text";
constexpr char kPrintTextPath[] = "/st/audio_print_text";
// Used twice: as the pause between two queries in ReceiveText and as the pause between two steps
// in RevealCachedText.
constexpr int kPollIntervalMs = 1000;
constexpr int kRevealStep = 10;
// Counts failed queries since the last non-empty partial text, not strictly failures in a row; see
// ReceiveText.
constexpr int kMaxFailedQueries = 3;

std::wstring Decode(const std::string& bytes) { return Utf8BytesToCStringW(bytes); }

void DefaultSleep(const std::atomic<bool>& stop, int ms) {
  // Sliced so that a stop request does not wait out a whole interval.
  using namespace std::chrono;
  const auto until = steady_clock::now() + milliseconds(ms);
  while (!stop.load() && steady_clock::now() < until) {
    // The last slice is cut to the time that remains. If the deadline passes between the loop test
    // and this subtraction, the duration is negative and sleep_for returns at once.
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(milliseconds(50), until - steady_clock::now()));
  }
}

// Wall-clock time, because the value goes out as a request's "t"; a steady clock has no fixed
// relation to the calendar.
int64_t DefaultClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- public ----

bool CAudioEngine::ConvertOnline(const std::wstring& path, int seconds, const std::string& language,
                                 int item) {
  // Stored before any request, since NotifyProgress sends it with each message to tell the window
  // which item the text belongs to.
  m_itemCode = item;
  {
    std::lock_guard<std::mutex> lock(m_speechLock);
    m_srtEntries.clear();
    m_text.clear();
    m_lastError.clear();
  }
  SetMediaPath(path);
  // A stop left over from an earlier run would otherwise cut this one short.
  m_stop = false;

  std::string md5;
  int isConverted = 0;
  if (!UploadAudio(path, seconds, language, md5, isConverted)) return false;
  return ReceiveText(language, md5, isConverted);
}

std::wstring CAudioEngine::GetPartialText() const {
  std::lock_guard<std::mutex> lock(m_speechLock);
  return m_text;
}

// An index out of range gives an empty text, which looks the same as an entry whose text is empty.
std::wstring CAudioEngine::GetSegmentText(int index) const {
  std::lock_guard<std::mutex> lock(m_speechLock);
  if (index < 0 || static_cast<size_t>(index) >= m_srtEntries.size()) return {};
  return m_srtEntries[index].text;
}

// Index and text are taken under one lock, so they belong to the same entry. With no entry at the
// position the index is negative and text keeps its old value.
int CAudioEngine::FindSegmentAt(int64_t position, std::wstring& text) const {
  std::lock_guard<std::mutex> lock(m_speechLock);
  int index = FindSrtEntryAt(m_srtEntries, position);
  if (index >= 0) text = m_srtEntries[index].text;
  return index;
}

int CAudioEngine::GetSegmentCount() const {
  std::lock_guard<std::mutex> lock(m_speechLock);
  return static_cast<int>(m_srtEntries.size());
}

// Returns a copy made under the lock, so the caller can walk it while a conversion changes the
// list.
std::vector<SrtEntry> CAudioEngine::GetSrtEntries() const {
  std::lock_guard<std::mutex> lock(m_speechLock);
  return m_srtEntries;
}

std::wstring CAudioEngine::GetLastErrorText() const {
  std::lock_guard<std::mutex> lock(m_speechLock);
  return m_lastError;
}

// ---- requests ----

std::string CAudioEngine::IntToString(int value) { return std::to_string(value); }

std::string CAudioEngine::CurrentTimeMillisText() const {
  return std::to_string(m_clock ? m_clock() : DefaultClockMs());
}

// Must run before MakeSignature, which covers these fields too. The time is read anew on each
// call, so each request carries its own "t" and its own signature.
void CAudioEngine::FillCommonRequestParams(RequestParams& params) const {
  params["adid"] = m_request.adId;
  params["partner_id"] = m_request.partnerId;
  params["product_id"] = IntToString(61);
  params["username"] = CurrentAccountNameForRequests();
  params["version"] = m_request.version;
  params["uid"] = m_request.machineId;
  params["platform"] = "windows";
  params["t"] = CurrentTimeMillisText();
}

// Joins the fields as key=value with '&', in the container's own order, and returns the
// HMAC-SHA256 of that text in Base64. For example language "en" and need_split "0" give
// "language=en&need_split=0". Values go in raw, without URL encoding. Callers store the result as
// "s" only afterwards, so the signature never covers itself.
std::string CAudioEngine::MakeSignature(const RequestParams& params) const {
  std::string signedText;
  for (const auto& [key, value] : params) {
    if (key == "image" || key == "images" || key == "file" || key == "files" || key == "mask")
      continue;
    // An empty field is left out entirely, without a bare "key=".
    if (value.empty()) continue;
    if (!signedText.empty()) signedText += '&';
    signedText += key;
    signedText += '=';
    signedText += value;
  }
  const size_t nul = signedText.find('\0');
  if (nul != std::string::npos) signedText.resize(nul);

  CHmacSha256 hmac;
  hmac.Reset();
  hmac.SetKey(reinterpret_cast<const unsigned char*>(m_request.signingKey.data()),
              m_request.signingKey.size());
  hmac.Update(reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size());
  const std::vector<unsigned char> digest = HmacSha256Digest(hmac);
  return Base64Encode(digest.data(), digest.size());
}

std::string CAudioEngine::SpeechHostUrl(const char* path) const {
  // The paths begin with a slash, so slashes at the end of the setting are dropped: "host//"
  // becomes "host/st/audio_to_text".
  std::string base = text::ToUtf8(GetServiceSetting(L"Hosts", L"SpeechHost"));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

bool CAudioEngine::UploadAudio(const std::wstring& path, int seconds, const std::string& language,
                               std::string& md5, int& isConverted) {
  RequestParams params;
  FillCommonRequestParams(params);
  params["audio_lenth"] = IntToString(seconds);
  params["language"] = language;
  params["need_split"] = "0";
  // Has to stay the last field set: anything added or changed after it would not match the
  // signature.
  params["s"] = MakeSignature(params);

  CCurlHttp http(0);
  const std::string reply = http.UploadFile(SpeechHostUrl(kUploadPath), path, params);
  if (reply.empty() || reply[0] != '{') {
    std::lock_guard<std::mutex> lock(m_speechLock);
    m_lastError = GetLangText(L"NetworkError");
    return false;
  }

  std::string msg;
  // An answer of -1 sets no error text, so GetLastErrorText stays empty, as ConvertOnline left it.
  const int r = ReadUploadReply(reply, md5, isConverted, msg);
  if (r == 1) return true;
  if (r == 0) {
    std::lock_guard<std::mutex> lock(m_speechLock);
    m_lastError = Decode(msg);
  }
  return false;
}

// Returns 1 when the upload was accepted, 0 when the host refused it and gave a message, and -1
// when the reply lacks a field needed for either.
int ReadUploadReply(const std::string& reply, std::string& md5, int& isConverted,
                    std::string& message) {
  Json::Value root;
  int64_t result = 0;
  if (!ParseJsonObjectReply(reply, root) || !ReadJsonInt64(root, "result", result)) return -1;
  if (result == 1) {
    std::string code;
    int converted = 0;
    if (!ReadJsonText(root, "md5_code", code) || !ReadJsonInt(root, "is_convert", converted))
      return -1;
    // Written only after both fields were read, so a reply with one of them missing leaves the
    // caller's values alone.
    md5 = code;
    isConverted = converted;
    return 1;
  }
  if (!ReadJsonText(root, "msg", message)) return -1;
  return 0;
}

int CAudioEngine::PollPrintText(const std::string& language, const std::string& md5,
                                std::string& text, std::string& timings) {
  RequestParams params;
  FillCommonRequestParams(params);
  params["language"] = language;
  params["md5_str"] = md5;
  params["s"] = MakeSignature(params);

  CCurlHttp http(0);
  const std::string reply = http.PostForm(SpeechHostUrl(kPrintTextPath), params);
  return ReadPrintTextReply(reply, text, timings);
}

// Returns 1 for the complete text, 0 for a partial one and -1 for an unusable reply; on -1 both
// outputs keep their old values.
int ReadPrintTextReply(const std::string& reply, std::string& text, std::string& timings) {
  Json::Value root;
  int64_t result = 0;
  bool complete = false;
  std::string txt;
  if (!ParseJsonObjectReply(reply, root) || !ReadJsonInt64(root, "result", result) || result != 1)
    return -1;
  if (!ReadJsonBool(root, "is_complete", complete) || !ReadJsonText(root, "txt", txt)) return -1;

  timings.clear();
  if (complete) {
    CAudioEngine::ParseFinalText(txt, text, timings);
    return 1;
  }
  // Here the prefix is removed only if present, unlike in ParseFinalText, which drops the first
  // five characters whatever they are.
  text = txt.compare(0, 5, "data:") == 0 ? txt.substr(5) : txt;
  return 0;
}

// Splits a final reply into text and timings. In "data:Hi\ntime:[{...}]\nEND" the marker is found
// at 7, so the text is the two characters from 5, "Hi". The timings start at 7 + 6 = 13, the
// opening bracket, and lose the closing "\nEND". Without a marker everything after the fifth
// character is text and the timings stay empty.
void CAudioEngine::ParseFinalText(const std::string& reply, std::string& text,
                                  std::string& timings) {
  static const std::string kMarker = "\ntime:[{";
  static const std::string kEnd = "\nEND";
  text.clear();
  timings.clear();
  const size_t p = reply.find(kMarker);
  if (p == std::string::npos) {
    if (reply.size() > 5) text = reply.substr(5);
    return;
  }
  // With the marker before position 5, p - 5 would wrap to a huge length and pull the timings into
  // the text.
  if (p > 5) text = reply.substr(5, p - 5);
  timings = reply.substr(p + 6);
  if (timings.size() >= kEnd.size() &&
      timings.compare(timings.size() - kEnd.size(), kEnd.size(), kEnd) == 0)
    timings.resize(timings.size() - kEnd.size());
}

// ---- receiving ----

void CAudioEngine::SetText(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(m_speechLock);
  m_text = text;
}

// Called once on each road that ends with a complete text; ConvertOnline empties the list
// beforehand.
void CAudioEngine::FileTimings(const std::string& timings) {
  std::lock_guard<std::mutex> lock(m_speechLock);
  AppendSrtFromWordTimings(m_srtEntries, timings);
}

// Call it without holding m_speechLock: GetPartialText takes the same non-recursive mutex while
// this thread waits in SendMessage, so both would hang.
void CAudioEngine::NotifyProgress(bool final) {
  // Sent, not posted: the window reads the text through GetPartialText while we wait.
  SendMessage(GetNotifyWindow(), WM_CONVERT_PROGRESS, static_cast<WPARAM>(m_itemCode.load()),
              final ? 1 : 0);
}

void CAudioEngine::PollSleep(int ms) {
  if (m_sleep)
    m_sleep(ms);
  else
    DefaultSleep(m_stop, ms);
}

// Works on decoded text, so a step never cuts through a UTF-8 sequence. With 25 characters it
// shows 10, then 20, and then all 25 with the final message, since 30 >= 25. An empty text goes
// straight to the final message.
bool CAudioEngine::RevealCachedText(const std::wstring& full, const std::string& timings) {
  // The host already had this audio's text: show it growing, kRevealStep characters a second.
  size_t shown = 0;
  for (;;) {
    // After a stop the text stays as far as it was shown and no final message is sent, but the
    // timings are still filed and the result is true.
    if (m_stop) break;
    const size_t next = shown + kRevealStep;
    if (next >= full.size()) {
      SetText(full);
      FileTimings(timings);
      NotifyProgress(true);
      return true;
    }
    SetText(full.substr(0, next));
    NotifyProgress(false);
    PollSleep(kPollIntervalMs);
    shown = next;
  }
  FileTimings(timings);
  return true;
}

bool CAudioEngine::ReceiveText(const std::string& language, const std::string& md5,
                               int isConverted) {
  std::string text, timings;
  // For audio the host has already converted, the first query goes out without a pause. A failure
  // here ends the conversion without a retry, while a partial text leads into the polling below.
  if (isConverted) {
    const int r = PollPrintText(language, md5, text, timings);
    if (r == 1) return RevealCachedText(Decode(text), timings);
    if (r == -1) return false;
    SetText(Decode(text));
    NotifyProgress(false);
  }
  if (m_stop) return false;

  int failures = 0;
  for (;;) {
    PollSleep(kPollIntervalMs);
    // A stop during the pause still lets this query go out, and a complete answer then wins over
    // the stop.
    const int r = PollPrintText(language, md5, text, timings);
    if (r == 1) {
      SetText(Decode(text));
      FileTimings(timings);
      NotifyProgress(true);
      return true;
    }
    if (r == 0) {
      // An empty partial text neither counts as a failure nor resets the count: failure, failure,
      // empty, failure still gives up.
      if (!text.empty()) {
        SetText(Decode(text));
        NotifyProgress(false);
        failures = 0;
      }
    } else if (++failures >= kMaxFailedQueries) {
      return false;
    }
    if (m_stop) return false;
  }
}
