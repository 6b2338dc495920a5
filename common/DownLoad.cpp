/*
 * Streams one HTTP(S) reply to disk through a libcurl easy handle and reports each stage to an
 * optional callback. Download checks the address, lets HttpDownload write to a temporary name, and
 * then renames the result over the target. HttpDownload keeps a Transfer on its stack and passes
 * its address to three libcurl callbacks: OnHeader judges the reply and opens the file, OnBody
 * writes to it, and OnTick polls the stop flag. They run inside curl_easy_perform on the calling
 * thread, so Transfer needs no lock, and its flags decide the result once that call returns.
 */
#include "common/DownLoad.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/CurlClient.h"
#include "platform/curl_tls.h"
#include "platform/text.h"

namespace {

constexpr size_t kBlockSize = 8192;
constexpr int kFailureStatus = 500;

// O_EXCL makes an existing file an error, while O_TRUNC empties it. Mode 0600 gives a new file to
// its owner alone, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
int OpenTarget(const std::string& path, int disposition) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= disposition == 1 ? O_EXCL : O_TRUNC;  // 1 create new, otherwise always create
  return ::open(path.c_str(), flags, 0600);
}

// One write may take fewer bytes than asked, so the loop goes on with the rest. An interrupted
// call is retried; a result of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::wstring UrlPath(const std::string& url) {
  std::wstring result;
  if (CURLU* u = curl_url()) {
    char* path = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK)
      result = text::FromUtf8(path);
    curl_free(path);
    curl_url_cleanup(u);
  }
  return result;
}

}  // namespace

struct CDownLoad::Transfer {
  CDownLoad* owner = nullptr;
  CURL* handle = nullptr;
  std::string url;
  std::string filePath;
  int disposition = kCreateAlways;
  // Stays -1 until OnHeader accepts a reply; HttpDownload closes it after the transfer.
  int fd = -1;
  bool headersDone = false;
  bool failed = false;   // a notification-worthy failure other than a short body
  bool stopped = false;  // the callback or the stop flag ended it
  uint64_t total = 0;
  // Bytes written to the file; OnBody keeps this at or below total.
  uint64_t done = 0;
};

size_t CDownLoad::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // libcurl passes header lines one at a time with their line ends, so a line holding nothing else
  // marks the end of a header block.
  const bool blank = n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n');
  if (!blank || t->headersDone) return n;
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status / 100 == 1) return n;  // an interim reply; the real one follows
  char* location = nullptr;
  curl_easy_getinfo(t->handle, CURLINFO_REDIRECT_URL, &location);
  if (status / 100 == 3 && location) return n;  // followed: the next reply counts
  t->headersDone = true;
  t->owner->httpStatus = static_cast<int>(status);
  IDownLoadCallBack* cb = t->owner->callback;
  if (cb) cb->OnHttpStatus(static_cast<int>(status), t->owner->context);
  if (status != 200) {
    t->failed = true;
    // Returning a count other than n makes libcurl end the transfer; the refusals below use the
    // same signal.
    return 0;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // The length is required: OnBody limits its writes by it, and HttpDownload tells a short body
  // from a whole one by it.
  if (length < 0) {  // no length announced (such as a chunked reply)
    t->failed = true;
    return 0;
  }
  t->total = static_cast<uint64_t>(length);
  if (t->total > t->owner->maxBytes) {  // no file can be that large: nothing of it is taken
    t->owner->tooLarge = true;
    t->failed = true;
    return 0;
  }
  if (cb) cb->OnContentLength(UrlPath(t->url), t->total, t->owner->context);
  // Opened after the checks above, so a refused reply neither creates a file nor empties an
  // earlier one.
  t->fd = OpenTarget(t->filePath, t->disposition);
  if (t->fd < 0) {
    t->failed = true;
    return 0;
  }
  return n;
}

size_t CDownLoad::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->headersDone || t->fd < 0) return 0;
  // Writes no more than was announced: with total 10000, done 8192 and n 4096, 1808 bytes are
  // taken. The subtraction can't wrap because done never passes total.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(n, t->total - t->done));
  const bool wrote = WriteAll(t->fd, data, take);
  if (wrote) t->done += take;
  IDownLoadCallBack* cb = t->owner->callback;
  // A failed write is notified too, with the first argument true; the answer is then ignored.
  const int answer = cb ? cb->OnProgress(!wrote, 0, t->done, t->total, t->owner->context) : 0;
  if (!wrote) {
    t->failed = true;
    return 0;
  }
  if (answer == 1) {
    t->stopped = true;
    return 0;
  }
  return n;
}

// libcurl calls this even while no data arrives, so the stop flag also works during a stall. A
// nonzero return ends the transfer.
int CDownLoad::OnTick(void* user, int64_t, int64_t, int64_t, int64_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->owner->stop && t->owner->stop->load()) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

int32_t CDownLoad::HttpDownload(const std::string& url, const std::wstring& filePath,
                                int disposition) {
  Transfer t;
  t.owner = this;
  httpStatus = 0;
  tooLarge = false;
  t.url = url;
  t.filePath = text::ToPathBytes(filePath);
  t.disposition = disposition;
  int32_t result = kDownloadFailed;
  t.handle = curl_easy_init();
  if (t.handle) {
    curl_easy_setopt(t.handle, CURLOPT_URL, url.c_str());
    CurlRestrictProtocols(t.handle, url);
    curl_easy_setopt(t.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(t.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.handle, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    // Less than 1 byte per second over stallSeconds counts as a stall; a slow transfer that keeps
    // moving has no total time limit.
    curl_easy_setopt(t.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(t.handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(t.handle, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
    curl_easy_setopt(t.handle, CURLOPT_USERAGENT, "MyDownLoad");
    ApplyTlsOptions(t.handle);
    curl_easy_setopt(t.handle, CURLOPT_HEADERFUNCTION, &CDownLoad::OnHeader);
    curl_easy_setopt(t.handle, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(t.handle, CURLOPT_WRITEFUNCTION, &CDownLoad::OnBody);
    curl_easy_setopt(t.handle, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.handle, CURLOPT_XFERINFOFUNCTION, &CDownLoad::OnTick);
    curl_easy_setopt(t.handle, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl would not call OnTick, and the stop flag would go unread.
    curl_easy_setopt(t.handle, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(t.handle);
    const bool opened = t.fd >= 0;
    // close can report a write error that came late, so its failure voids the download as well.
    if (opened && ::close(t.fd) != 0) t.failed = true;
    if (t.headersDone && opened && !t.failed && !t.stopped) {
      // The byte count is tested before rc because a cut-off transfer also ends with a libcurl
      // error: 60 of 100 bytes gives 1, not kDownloadFailed. An announced length of 0 succeeds
      // with an empty file.
      if (t.done < t.total)
        result = 1;  // the server closed early, or the transfer stalled
      else if (rc == CURLE_OK)
        result = 0;
    }
    curl_easy_cleanup(t.handle);
  }
  // Sent for a short body too. A 404 is thus notified twice: as 404 from OnHeader, then as 500
  // here.
  if (result != 0 && callback) callback->OnHttpStatus(kFailureStatus, context);
  return result;
}

int32_t CDownLoad::Download(const std::wstring& url, const std::wstring& targetPath,
                            int disposition) {
  const std::string narrowUrl = text::ToUtf8(url);
  std::wstring host;
  if (CURLU* u = curl_url()) {
    char* h = nullptr;
    if (curl_url_set(u, CURLUPART_URL, narrowUrl.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK)
      host = text::FromUtf8(h);
    curl_free(h);
    curl_url_cleanup(u);
  }
  // Ends before any request and without a notification.
  if (host.empty() || targetPath.empty()) return kDownloadFailed;
  // The disposition applies to this name, not to the target: with 1, a leftover ".upd" file makes
  // the open fail.
  const std::wstring temporary = targetPath + L".upd";
  if (HttpDownload(narrowUrl, temporary, disposition) != 0) return kDownloadFailed;
  // Both names lie in the same folder, so the rename replaces the target in one step and readers
  // see either the old file or the whole new one.
  if (std::rename(text::ToPathBytes(temporary).c_str(), text::ToPathBytes(targetPath).c_str()) !=
      0) {
    if (callback) callback->OnHttpStatus(kFailureStatus, context);
    return kDownloadFailed;
  }
  if (callback) callback->OnComplete(context);
  return 0;
}
