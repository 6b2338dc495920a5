#pragma once
// One file over HTTP(S) into a target path, with notifications to a callback: the HTTP status,
// the announced length, the progress after every block and the completion. The bytes go to the
// target with ".upd" appended; only a complete transfer with status 200 is moved over the target
// (an existing target stays as it was until then). The URL's scheme and port are honoured,
// certificates are verified, byte counts are 64-bit, and a transfer that makes no progress for
// stallSeconds ends. A reply must announce its length; one longer than maxBytes is refused
// before any of its body is taken.
//
// Notifications arrive on the calling thread, inside Download, in the order: status, length,
// progress after each block, completion (after the move). On failure a last status of 500.
#include <atomic>
#include <cstdint>
#include <string>

class IDownLoadCallBack {
 public:
  virtual ~IDownLoadCallBack() = default;
  virtual int OnHttpStatus(int status, uintptr_t context) = 0;
  virtual int OnContentLength(const std::wstring& urlPath, uint64_t total, uintptr_t context) = 0;
  // Returning 1 stops the transfer (a failure).
  virtual int OnProgress(bool failed, int reserved, uint64_t done, uint64_t total,
                         uintptr_t context) = 0;
  virtual int OnComplete(uintptr_t context) = 0;
};

constexpr int32_t kDownloadFailed = static_cast<int32_t>(0x80004005);  // E_FAIL
constexpr int kCreateAlways = 2;
// The largest file any download takes unless told less: an installer's limit.
constexpr uint64_t kMaxDownloadBytes = uint64_t{1} << 30;

class CDownLoad {
 public:
  uintptr_t context = 0;                    // handed back with every notification
  IDownLoadCallBack* callback = nullptr;    // may be none
  const std::atomic<bool>* stop = nullptr;  // when set and true, the transfer ends (a failure)
  long stallSeconds = 60;                   // no byte for this long ends the transfer
  long connectSeconds = 30;
  uint64_t maxBytes = kMaxDownloadBytes;  // a longer reply fails at its header
  bool tooLarge = false;                  // after Download: the reply announced more than maxBytes
  int httpStatus = 0;  // after Download: the status of the host's final reply, 0 without one

  // 0 on success, kDownloadFailed otherwise. The ".upd" file is left on failure: callers
  // delete it.
  int32_t Download(const std::wstring& url, const std::wstring& targetPath, int disposition);
  // 0 on success, 1 when the body fell short of its announced length, kDownloadFailed on any
  // other failure (then a last status notification of 500).
  int32_t HttpDownload(const std::string& url, const std::wstring& filePath, int disposition);

 private:
  struct Transfer;
  static size_t OnHeader(char* data, size_t size, size_t count, void* transfer);
  static size_t OnBody(char* data, size_t size, size_t count, void* transfer);
  static int OnTick(void* transfer, int64_t, int64_t, int64_t, int64_t);
};
