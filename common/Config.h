#pragma once
// The user settings of "config.ini" in the data folder, loaded once at start-up into g_config.
// The integers are atomic and SavePath is locked: the UI thread changes them while the worker
// and update threads read them. A changed setting is written with WriteInt (or WriteString);
// the caller sets the member itself.
#include <atomic>
#include <mutex>
#include <string>

// A text read and written whole under its own lock.
class LockedText {
 public:
  std::wstring Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void Set(const std::wstring& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = value;
  }
  operator std::wstring() const { return Get(); }
  LockedText& operator=(const std::wstring& value) {
    Set(value);
    return *this;
  }

 private:
  mutable std::mutex mutex_;
  std::wstring value_;
};

class CConfig {
 public:
  std::wstring path;    // full path of "config.ini"; set by Load before other threads start
  LockedText SavePath;  // output folder for batch results
  std::atomic<int> srt{0};
  std::atomic<int> Mute{0};
  std::atomic<int> RemindWhenCopy{0};  // nonzero: the message-copy dialog asks again
  std::atomic<int> CanUpdate{0};       // nonzero: the daily update check may offer a new version
  std::atomic<int> SplitAudio{0};      // nonzero: long audio is split before vendor recognition
  std::atomic<int> AwareDPI{0};        // nonzero: the toast widens itself at 96 DPI
  std::atomic<int> AutoUpper{0};       // nonzero: English vendor results start upper-case
  std::atomic<int> AudioLang{0};       // index of the chosen spoken language

  // Reads "config.ini" from the data folder (defaults for a missing file or key; nothing is
  // created by reading) and creates the SavePath folder when it does not exist.
  void Load();
  // Writes the value as decimal text; nonzero on success.
  int WriteInt(const std::wstring& section, const std::wstring& key, int value);
  int WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  // The locale code of AudioLang ("zh-CN" for 0 and every unknown value).
  std::string GetLanguageCode() const;
  // The vendor's model number of AudioLang.
  int GetBaiduDevPid() const;
};

extern CConfig g_config;
