#pragma once
// Usage statistics: the program reports its first start after an installation (type 1), the
// uninstallation (2), the daily start (3) and a downloaded setup (4) to the statistics host. A
// report is a JSON record, encrypted with AES-128-ECB (PKCS#7) under the "StatsKey" setting and
// Base64-encoded, posted as the raw body of "<host>/action.ashx"; the host answers a decimal
// number, above 0 for success. Senders for errors, events, suggestions and an error file go to
// their own pages; nothing in the program starts them yet.
//
// Every send builds its record and payload on its own copy, so two threads may send at once; a
// background send runs on the send thread, and a second background send while it runs is dropped.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct StatsEvent {
  std::string Code;
  std::string Value;
  int Times = 0;
  int Mode = 1;  // 2 or 1
};

class CStatsReporter {
 public:
  CStatsReporter();
  ~CStatsReporter();
  CStatsReporter(const CStatsReporter&) = delete;
  CStatsReporter& operator=(const CStatsReporter&) = delete;

  // Texts are kept in the ANSI code page (UTF-8 here).
  void SetChannelCode(const std::wstring& text);
  void SetVersion(const std::wstring& text);
  void SetMachineCode(const std::wstring& text);
  void SetOs(const std::wstring& text);
  // The statistics host's base URL (scheme, host, port), no trailing "/".
  void SetHost(const std::wstring& baseUrl);

  // Sends an action record of the type; false when the host did not answer a number above 0,
  // or (in the background) when the previous background send still runs.
  bool SendAction(int type, bool background);
  // The payload for a record text: AES-128-ECB/PKCS#7 under the statistics key, Base64-encoded;
  // empty when the key is not 16 bytes or the cipher fails.
  std::string EncryptPayload(const std::string& text) const;
  // Posts the last prepared report to its page (on the send thread for background sends).
  void PostPayload();

  bool SendError(const std::wstring& text, bool background);
  void AddEvent(const std::wstring& code, int times, bool modeFlag, const std::wstring& value);
  bool SendEvents(bool background);
  bool SendSuggest(const wchar_t* content, const wchar_t* contact);
  bool SendErrorFile(const std::wstring& path, bool background);
  bool UploadErrorFile();
  void ClearEvents();

  // Whether the send thread still runs (waiting for it first when wait is set); an ended
  // thread is reaped.
  bool IsSendThreadRunning(bool wait = false);
  bool IsUploadingErrorFile();
  void WaitSendThread();

  // The action record's text for a type (jsoncpp's styled form, members by name).
  std::string BuildActionRecord(int type) const;

  std::wstring host;
  int AppId = 0;
  int OsBit = 0;
  int AppApiId = 0;
  std::string ChannelCode;
  std::string Version;
  std::string MachineCode;
  std::string Os;
  std::string Username;

  // The last prepared report.
  std::string payload() const;
  int kind() const;

 private:
  struct Report {
    int kind = 0;
    std::string payload;
    std::wstring errorFile;
  };
  // Records the report as the last prepared one, then posts it directly or starts the send
  // thread on a copy. Background: false when a send thread still runs.
  bool Dispatch(Report report, bool background);
  // Encrypts the record's text into a report of that kind and dispatches it.
  bool SendRecord(int kind, const std::string& text, bool background);
  bool StartSendThread(Report report);
  // Uploads an error-file report, posts any other.
  bool Deliver(const Report& report) const;
  bool Post(const Report& report) const;
  bool Upload(const std::wstring& path) const;
  std::string PageUrl(const char* page) const;
  std::string StatsKey() const;

  mutable std::mutex mutex_;  // the prepared report, the events, the send thread
  Report last_;
  std::vector<std::unique_ptr<StatsEvent>> events_;
  std::thread sendThread_;
  std::shared_ptr<std::atomic<bool>> sendDone_;
};

// The system's name (from its release information), or empty when it has none.
std::wstring GetOsName();
// The page's reply as a number: leading blanks, an optional sign and digits, else 0.
long ParseStatsReply(const std::wstring& reply);

extern CStatsReporter g_stats;
