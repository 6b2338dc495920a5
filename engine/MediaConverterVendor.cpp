// The vendor recognition road of CMediaConverter.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "common/AppEnv.h"
#include "common/Config.h"
#include "common/CurlHttp.h"
#include "common/FileUtil.h"
#include "common/Guid.h"
#include "common/LangData.h"
#include "common/Log.h"
#include "common/ServiceKeys.h"
#include "common/ServiceSettings.h"
#include "engine/MediaConverter.h"
#include "engine/ObjectStorageClient.h"
#include "engine/VendorReplies.h"
#include "engine/VendorSpeechClient.h"
#include "online/SavedAccount.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// ChangeCodec writes under this fixed name in the work folder, so each transcode replaces the
// previous output.
constexpr wchar_t kTranscoded[] = L"new_codec.pcm";
constexpr wchar_t kSplitFolder[] = L"split";
constexpr int kToolTimeoutMs = 60 * 1000;
// The stored audio's address is signed for 600 seconds, counted from the moment
// GeneratePresignedUrl builds it.
constexpr int kPresignSeconds = 600;
// Long-audio tasks know two models: 1737 is kept as it is and every other devPid becomes 80001.
// QueryLongAudioTask compares devPid with the same constant, so the creating and the querying call
// must be given the same devPid.
constexpr int kEnglishModel = 1737;
constexpr int kLongAudioModel = 80001;

// An error gives an empty string instead of an exception. The child tools get absolute paths,
// which begin with a slash, so a file name starting with a dash cannot be read as an option.
std::string AbsolutePath(const std::wstring& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(text::ToPathBytes(path), ec);
  return ec ? std::string() : absolute.string();
}

std::string VendorHost() { return text::ToUtf8(GetServiceSetting(L"Hosts", L"VendorSpeechHost")); }

// curl allocates the escaped text, so it is copied into a string first and then released with
// curl_free, which also accepts the null of a failed call.
std::string EscapeQueryValue(const std::string& value) {
  char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// "/a/b.mp3" gives "b.mp3", and a path without a slash is returned whole. The result serves as the
// object key in the storage and as the splitter's name argument.
std::string FileName(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return text::ToPathBytes(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// The length check must come first, because size() - 4 would wrap around for a shorter name. The
// lambda takes unsigned char since tolower is undefined for negative values. "A.PCM" is accepted.
bool EndsWithPcm(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".pcm";
}

}  // namespace

std::string IntToString(int value) { return std::to_string(value); }

size_t DeleteFiles(const std::vector<std::wstring>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    // The error code overload keeps a missing or locked file from throwing, so the rest of the
    // list is still handled.
    std::filesystem::remove(text::ToPathBytes(path), ec);
  }
  return paths.size();
}

int ReadFileContent(const std::wstring& path, std::string& out) {
  out.clear();
  if (!IsRegularFile(path)) return -1;
  FILE* file = std::fopen(text::ToPathBytes(path).c_str(), "rb");
  if (!file) return -1;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error. ferror tells them apart and has
  // to be asked before fclose; after an error the part already read is dropped.
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) out.clear();
  return failed ? -1 : 0;
}

uint64_t GetFileCreationTime(const std::wstring& path) {
  // 100-ns units between 1601 and 1970.
  constexpr uint64_t kEpochOffset = 116444736000000000ull;
  struct statx st {};
  // Flags of 0 follow symbolic links, so the time is that of the link's target.
  if (statx(AT_FDCWD, text::ToPathBytes(path).c_str(), 0, STATX_BTIME | STATX_CTIME, &st) != 0) {
    std::puts("the handle of file is invalid");
    return 0;
  }
  // The returned mask tells which fields the file system really filled in; the birth time is used
  // only when its bit is set.
  const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
  // Seconds become 10,000,000 units each and nanoseconds are divided by 100. One second after the
  // start of 1970 gives 116444736010000000.
  return kEpochOffset + uint64_t(t.tv_sec) * 10000000ull + t.tv_nsec / 100;
}

// A file that is not found has time 0 and so comes before the existing ones. Each comparison asks
// the file system twice.
bool CompareFileCreationTime(const std::wstring& a, const std::wstring& b) {
  return GetFileCreationTime(a) < GetFileCreationTime(b);
}

// mp3 is transcoded whatever its rate, the other formats only when they are not 16 kHz mono. A
// stereo 44100 Hz wav gives "-y -i SOURCE -acodec pcm_s16le -f s16le -ac 1 -ar 16000 TARGET"; a
// mono 16000 Hz wav gives an empty list.
std::vector<std::string> TranscodeArguments(const AudioInfo& info, const std::string& source,
                                            const std::string& target) {
  const bool fits = info.channels == 1 && info.sample_rate == 16000;
  const std::vector<std::string> toRaw = {"-acodec", "pcm_s16le", "-f",  "s16le",
                                          "-ac",     "1",         "-ar", "16000"};
  std::vector<std::string> args;
  if (info.format == "mp3" ||
      ((info.format == "wav" || info.format == "amr" || info.format == "m4a") && !fits)) {
    args = {"-y", "-i", source};
  } else if (info.format == "pcm" && !fits) {
    // Raw input is read as 16 kHz mono 16-bit audio.
    args = {"-y"};
    // ffmpeg applies options to the file named after them. Placed before -i this set describes the
    // headerless input; the same set added further down describes the target.
    args.insert(args.end(), toRaw.begin(), toRaw.end());
    args.insert(args.end(), {"-i", source});
  } else {
    return {};
  }
  args.insert(args.end(), toRaw.begin(), toRaw.end());
  args.push_back(target);
  return args;
}

// The exception must arrive by reference, or the cast could no longer see its real type. JSON
// errors store a fixed word, others the translated text.
void CMediaConverter::SetJsonError(const std::exception& error) {
  if (dynamic_cast<const Json::Exception*>(&error))
    m_lastError = L"JsonFormatErr";
  else
    m_lastError = GetLangText(L"UnknowErr");
}

std::wstring CMediaConverter::ParseRecognizeResult(const Json::Value& reply) {
  return ReadRecognizeReply(reply, m_lastError);
}

// Both short-audio calls end here; pro selects the client's method. The whole file is held in
// memory, its format is taken from the extension, and the rate is stated as 16000 whatever the
// file holds, so other rates have to pass through ChangeCodec first.
std::wstring CMediaConverter::ShortAudio(const std::wstring& path, const std::string& devPid,
                                         bool pro) {
  std::string audio;
  ReadFileContent(path, audio);
  const std::map<std::string, std::string> options = {{"dev_pid", devPid}};
  CVendorSpeechClient client(g_speechAppId, g_speechApiKey, g_speechSecretKey);
  const std::string format = GetAudioFormat(path);
  const Json::Value reply = pro ? client.RecognizePro(audio, format, 16000, options)
                                : client.Recognize(audio, format, 16000, options);
  WriteLog(pro ? L"convert short audio far" : L"convert short audio");
  return ParseRecognizeResult(reply);
}

std::wstring CMediaConverter::ConvertShortAudio(const std::wstring& path, int devPid) {
  return ShortAudio(path, IntToString(devPid), false);
}

std::wstring CMediaConverter::ConvertShortAudioFar(const std::wstring& path) {
  return ShortAudio(path, "80001", true);
}

std::string CMediaConverter::GetLongAudioToken() {
  try {
    // The vendor's endpoint gets only the vendor account's keys.
    CCurlHttp http;
    const std::string reply = http.PostJson(
        VendorHost() + "/oauth/2.0/token",
        CVendorSpeechClient::TokenRequestBody(g_speechApiKey, g_speechSecretKey), "", "");
    return ReadAccessTokenReply(reply);
  } catch (const std::exception& error) {
    SetJsonError(error);
  }
  return {};
}

std::string CMediaConverter::CreateLongAudioTask(const std::string& audioUrl,
                                                 const std::string& format,
                                                 const std::string& token, int devPid) {
  try {
    Json::Value request(Json::objectValue);
    request["speech_url"] = audioUrl;
    request["format"] = format;
    request["pid"] = devPid == kEnglishModel ? kEnglishModel : kLongAudioModel;
    request["rate"] = 16000;
    CCurlHttp http;
    // The token travels in the address, so it is escaped; a plus sign or ampersand in it would
    // otherwise change the query.
    const std::string reply =
        http.Post(VendorHost() + "/rpc/2.0/aasr/v1/create?access_token=" + EscapeQueryValue(token),
                  request.toStyledString(), "Content-Type:application/json");
    return ReadTaskIdReply(reply);
  } catch (const std::exception& error) {
    SetJsonError(error);
  }
  return {};
}

// Asks about one task per call. An exception gives -1, which ends the polling in
// ConvertAudioLongTime just as a finished task does.
int CMediaConverter::QueryLongAudioTask(const std::string& token, const std::string& taskId,
                                        std::wstring& result, int devPid) {
  try {
    // The id goes in as a JSON string, so no reply of the vendor can change the request.
    const std::string body = "{\"task_ids\": [" + Json::valueToQuotedString(taskId.c_str()) + "]}";
    CCurlHttp http;
    const std::string reply =
        http.Post(VendorHost() + "/rpc/2.0/aasr/v1/query?access_token=" + EscapeQueryValue(token),
                  body, "Content-Type:application/json");
    return ReadLongAudioQueryReply(reply, devPid == kEnglishModel, g_config.AutoUpper != 0, result,
                                   m_lastError);
  } catch (const std::exception& error) {
    SetJsonError(error);
  }
  return -1;
}

// Each step runs only if the one before gave a value: upload, address, token, task, polls. The
// result stays empty unless a query appends text. A stop set before the call is cleared at the
// start, so only a later one counts.
std::wstring CMediaConverter::ConvertAudioLongTime(const std::wstring& path, int devPid) {
  std::wstring result;
  m_stop = false;

  const std::string objectKey = FileName(path);
  std::string bucket = text::ToUtf8(g_accountName.Get());
  // Without an account name the upload gets a bucket of its own under a new GUID.
  if (bucket.empty()) bucket = NewGuidString();
  DebugPrint(L"[Zorad2Avu] ConvertAudioLongTime bucketName=%s objectKey=%s.\n",
             text::FromUtf8(bucket), text::FromPathBytes(objectKey));

  // A path that is not a regular file gives a null file, which PutObject answers with
  // kFileReadFailed. This method owns the file and closes it at the end on every normal path.
  FILE* file = IsRegularFile(path) ? std::fopen(text::ToPathBytes(path).c_str(), "rb") : nullptr;
  CObjectStorageClient storage(g_storageAccessKey, g_storageSecretKey,
                               text::ToUtf8(GetServiceSetting(L"Hosts", L"StorageHost")));
  const int code = storage.PutObject(bucket, objectKey, file);
  if (code == CObjectStorageClient::kServiceExpired) {
    m_lastError = L"ErrBaiduYunDue";
  } else if (code != CObjectStorageClient::kOk) {
    DebugPrint(L"[Zorad2Avu] upload_file return %d %s.\n", code,
               text::FromUtf8(CObjectStorageClient::ErrorName(code)));
  } else {
    // The vendor is handed an address that carries its own signature, so it needs no storage keys
    // to fetch the audio.
    const std::string url = storage.GeneratePresignedUrl(bucket, objectKey, kPresignSeconds);
    if (!url.empty()) {
      const std::string format = GetAudioFormat(path);
      const std::string token = GetLongAudioToken();
      const std::string taskId =
          token.empty() ? std::string() : CreateLongAudioTask(url, format, token, devPid);
      if (!taskId.empty()) {
        // The pause comes before each query and is slept in slices of at most 50 ms, so a stop is
        // noticed soon. An interval of 120 ms is slept as 50, 50 and 20.
        while (!m_stop) {
          // The pause ends early when a stop is asked.
          for (int waited = 0; waited < m_longAudioPollMs && !m_stop; waited += 50)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(50, m_longAudioPollMs - waited)));
          if (m_stop) break;
          // Only 0, still running, goes round again; 1 and -1 both leave the loop.
          if (QueryLongAudioTask(token, taskId, result, devPid) != 0) break;
        }
      }
    }
    // Reached after every successful upload, also when the task failed or was stopped, so that the
    // audio does not stay in the storage.
    storage.DeleteObject(bucket, objectKey);
  }

  WriteLog(L"convert long audio");
  if (file) std::fclose(file);
  return result;
}

void CMediaConverter::ListSplitFiles(const std::wstring& folder, std::vector<std::wstring>& files) {
  std::error_code ec;
  std::filesystem::directory_iterator it(text::ToPathBytes(folder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A separate error code is used here, because a failed type check stored in ec would end the
    // whole listing.
    std::error_code typeError;
    if (it->is_directory(typeError) || !EndsWithPcm(it->path().filename().string())) continue;
    files.push_back(folder + L"/" + text::FromPathBytes(it->path().filename().string()));
  }
  // Parts written in the same tick keep the order of their names.
  std::vector<std::pair<uint64_t, std::wstring>> keyed;
  // Times are read once before sorting, so they cannot change between comparisons. std::move is
  // only a cast; the string is moved inside emplace_back, after its time was read.
  for (auto& file : files) keyed.emplace_back(GetFileCreationTime(file), std::move(file));
  std::sort(keyed.begin(), keyed.end());
  files.clear();
  for (auto& [time, file] : keyed) files.push_back(std::move(file));
}

bool CMediaConverter::SplitAudioByVad(const std::wstring& path, std::vector<std::wstring>& parts) {
  const std::wstring splitter = m_splitterPath.empty() ? process::FindTool(L"vad") : m_splitterPath;
  const std::wstring workFolder = WorkFolder();
  parts.clear();
  if (workFolder.empty()) return false;
  const std::wstring folder = workFolder + L"/" + kSplitFolder;

  std::error_code ec;
  const std::filesystem::path folderPath(text::ToPathBytes(folder));
  // symlink_status does not follow links, so a link named "split" is not taken for the folder and
  // the files behind it are not deleted. create_directory then returns false and the split is
  // given up.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(folderPath, ec))) {
    DeleteFolderFiles(folder, L"", false);
  } else if (!std::filesystem::create_directory(folderPath, ec)) {
    return false;
  }
  // The folder is listed right after it was emptied: a part left over from an earlier run would be
  // mixed with the new ones, so the split is refused.
  ListSplitFiles(folder, parts);
  if (!parts.empty() || splitter.empty()) return false;

  const std::string source = AbsolutePath(path);
  if (source.empty() || m_stop) return false;
  process::RunOptions options;
  options.timeoutMs = kToolTimeoutMs;
  options.cancel = &m_stop;
  const process::RunResult run = process::Run(
      {text::ToPathBytes(splitter), source, FileName(path), AbsolutePath(folder)}, options);
  if (!run.ExitedWith(0)) return false;
  ListSplitFiles(folder, parts);
  // A single part means that no pause was cut. It stays listed in parts, but the answer is false.
  return parts.size() > 1;
}

std::wstring CMediaConverter::ChangeCodec(const std::wstring& path, const AudioInfo& info,
                                          bool& converted) {
  converted = false;
  std::wstring result;
  const std::wstring workFolder = WorkFolder();
  const std::wstring target = workFolder + L"/" + kTranscoded;
  const std::string targetBytes = AbsolutePath(target);
  const std::vector<std::string> args =
      workFolder.empty() ? std::vector<std::string>()
                         : TranscodeArguments(info, AbsolutePath(path), targetBytes);
  if (!args.empty()) {
    std::error_code ec;
    const std::filesystem::path targetPath(targetBytes);
    // An old target is removed first, so a file found after the run comes from this run.
    // symlink_status also sees a dangling link, and remove deletes the link itself, not what it
    // points to.
    if (std::filesystem::exists(std::filesystem::symlink_status(targetPath, ec)) &&
        !std::filesystem::remove(targetPath, ec))
      return {};

    // -nostdin keeps ffmpeg from waiting for or reading console input.
    std::vector<std::string> argv = {text::ToPathBytes(TranscoderPath()), "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string commandText;
    // The joined text is for the log lines only; the tool is run with argv, where a path with
    // blanks remains one argument.
    for (size_t i = 1; i < argv.size(); ++i) commandText += (i > 1 ? " " : "") + argv[i];
    process::RunOptions options;
    options.timeoutMs = kToolTimeoutMs;
    options.cancel = &m_stop;
    const process::RunResult run =
        argv[0].empty() ? process::RunResult() : process::Run(argv, options);
    if (run.status == process::RunStatus::TimedOut) {
      DebugPrint(L"[Zorad2Avu] change coder CreateProcess faile,commond=%s.\n",
                 text::FromPathBytes(commandText));
    } else if (run.status == process::RunStatus::Exited && run.exitCode != 0) {
      DebugPrint(L"[Zorad2Avu] change coder exit process code=%d commond=%s.\n", run.exitCode,
                 text::FromPathBytes(commandText));
    } else if (run.ExitedWith(0)) {
      // An exit code of 0 is not enough; the target must also exist as a regular file.
      converted = IsRegularFile(target);
      if (converted) result = target;
    }
    if (!converted) m_lastError = GetLangText(L"ChangeCodecFail");
  }
  // The logged result is 0 both when no transcode was needed and when it failed.
  WriteLog(L"change coder: type=%s channels=%d rate=%d duration=%f , result=%d", info.format,
           info.channels, info.sample_rate, info.duration, result.empty() ? 0 : 1);
  return result;
}
