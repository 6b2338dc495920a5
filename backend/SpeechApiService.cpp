/*
 * Takes an audio upload, starts recognition on it and reports the task's state. Upload stores the
 * file under a random id and returns its name, node and sequence; Start needs all of these back,
 * copies the audio, submits it and records a task. Status turns the task id into the audio's MD5
 * and asks the speech jobs for the result. The maps and counters are shared by the handlers under
 * mutex_.
 */
#include "backend/SpeechApiService.h"

#include "backend/Digest.h"
#include "backend/ObjectStorage.h"

namespace backend {
namespace {

constexpr const char* kJobs = "speech-api";

// The code goes into the JSON body; this function doesn't set the HTTP status.
void Fail(httplib::Response& response, int code, const std::string& message) {
  Json::Value reply;
  reply["status"] = "fail";
  reply["data"]["code"] = code;
  reply["data"]["message"] = message;
  SendJson(response, reply);
}

void Succeed(httplib::Response& response, const Json::Value& data) {
  Json::Value reply;
  reply["status"] = "success";
  reply["data"] = data;
  SendJson(response, reply);
}

// Takes digits only, so "-1" and "+5" are refused. Nine digits at most means 999999999 at most,
// which fits a 32-bit int, so stoi can't overflow. On false, value is left as it was.
bool ToInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoi(text);
  return true;
}

}  // namespace

bool SpeechApiService::Signed(const httplib::Params& params,
                              const std::vector<std::string>& names) const {
  // The order of names decides the signed text: {"g", "p"} with values 1 and 61 gives "g=1&p=61".
  // Changing a route's list changes the signature its clients have to send.
  std::string text, value, sign;
  for (const auto& name : names) {
    if (!SingleParam(params, name, value)) return false;
    text += (text.empty() ? "" : "&") + name + "=" + value;
  }
  if (!SingleParam(params, "sign", sign)) return false;
  std::string p;
  SingleParam(params, "p", p);
  // The value of p is fixed as well as signed: anything but "61" fails even if the HMAC matches.
  return p == "61" &&
         ConstantTimeEquals(Base64Encode(HmacSha256(secrets_.KeyBytes("MYSK"), text)), sign);
}

bool SpeechApiService::CheckBasicAuth(const httplib::Request& request) const {
  const std::string expected = "Basic " + Base64Encode(secrets_.Credential("BasicUser") + ":" +
                                                       secrets_.Credential("BasicPassword"));
  return ConstantTimeEquals(expected, request.get_header_value("Authorization"));
}

void SpeechApiService::Upload(const httplib::Request&, Uploads& files,
                              httplib::Response& response) {
  // Points at the owning unique_ptr, not at the file, so that ownership can be moved into uploads_
  // below.
  std::unique_ptr<UploadedFile>* file = nullptr;
  for (auto& f : files) {
    if (f->name() != "file") continue;
    if (file) return Fail(response, 400, "one file part is required");
    file = &f;
  }
  if (!file) return Fail(response, 400, "one file part is required");
  if ((*file)->size() == 0) return Fail(response, 400, "the file is empty");
  if ((*file)->size() > kMaxUploadBytes) return Fail(response, 413, "the file is too large");
  Json::Value data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes room before inserting, so no more than kMaxKeptUploads entries stay. The map is
    // ordered by random id, hence the scan for the lowest sequence. Jobs already started aren't
    // affected, as they work on their own copy.
    if (uploads_.size() >= kMaxKeptUploads) {
      auto oldest = uploads_.begin();
      for (auto it = uploads_.begin(); it != uploads_.end(); ++it)
        if (it->second.sequence < oldest->second.sequence) oldest = it;
      uploads_.erase(oldest);
    }
    const std::string fileId = RandomHex(8);
    Upload_& upload = uploads_[fileId];
    upload.name = (*file)->filename().empty() ? "audio" : (*file)->filename();
    // The node name follows from the sequence before it is incremented: 1 gives node-2, 2 gives
    // node-3, 3 gives node-1.
    upload.nid = "node-" + std::to_string(nextSequence_ % 3 + 1);
    upload.sequence = nextSequence_++;
    // The move leaves the caller's entry empty, so the filename has to be read before this.
    upload.audio = std::move(*file);
    data["fileId"] = fileId;
    data["name"] = upload.name;
    data["nid"] = upload.nid;
    data["sequence"] = upload.sequence;
  }
  Succeed(response, data);
}

void SpeechApiService::Start(const httplib::Request& request, httplib::Response& response) {
  if (!CheckBasicAuth(request)) return Fail(response, 401, "unauthorized");
  // The names are listed in sorted order, as the signature requires; a new parameter has to go in
  // at its sorted place.
  if (!Signed(request.params,
              {"advanced", "fileId", "g", "name", "nodeId", "p", "pid", "sequence", "t", "u"}))
    return Fail(response, 401, "sign error");
  int sequence = 0, pid = 0;
  const std::string advanced = request.get_param_value("advanced");
  if (!ToInt(request.get_param_value("sequence"), sequence) ||
      !ToInt(request.get_param_value("pid"), pid) || (advanced != "0" && advanced != "1"))
    return Fail(response, 400, "bad parameter");
  // The job takes a copy of the upload's file: the upload may be started again.
  UploadedFile audio("file", "audio", "application/octet-stream");
  Task task;
  int taskId = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = uploads_.find(request.get_param_value("fileId"));
    // The id alone isn't enough: name, node and sequence must equal what the upload's reply gave.
    if (it == uploads_.end() || it->second.name != request.get_param_value("name") ||
        it->second.nid != request.get_param_value("nodeId") || it->second.sequence != sequence)
      return Fail(response, 404, "no such file");
    // The copy is made under the lock, since another upload could otherwise evict this entry and
    // its file midway.
    if (!audio.Create(jobs_.workFolder()) || !audio.AppendFile(it->second.audio->path()) ||
        !audio.Finish())
      return Fail(response, 503, "busy");
    task.nid = it->second.nid;
    task.sequence = sequence;
    task.md5 = audio.md5();
    taskId = nextTask_++;
    tasks_[taskId] = task;
  }
  bool held = false;
  // Submit runs after the lock is released, so uploads and status requests don't wait for it.
  if (!jobs_.Submit(audio, kJobs, held)) return Fail(response, 503, "busy");
  Json::Value data;
  data["taskId"] = taskId;
  Succeed(response, data);
}

void SpeechApiService::Status(const httplib::Request& request, httplib::Response& response) {
  if (!CheckBasicAuth(request)) return Fail(response, 401, "unauthorized");
  if (!Signed(request.params, {"g", "nodeId", "p", "sequence", "t", "taskId", "u"}))
    return Fail(response, 401, "sign error");
  int taskId = 0, sequence = 0;
  if (!ToInt(request.get_param_value("taskId"), taskId) ||
      !ToInt(request.get_param_value("sequence"), sequence))
    return Fail(response, 400, "bad parameter");
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tasks_.find(taskId);
    if (it == tasks_.end() || it->second.nid != request.get_param_value("nodeId") ||
        it->second.sequence != sequence)
      return Fail(response, 404, "no such task");
    // Copies the task so that the jobs can be asked without holding the lock.
    task = it->second;
  }
  SpeechResult result;
  Json::Value data;
  // The lookup goes by the audio's MD5, not by task id, so two tasks on identical audio read the
  // same result. An unknown job and a failed one both give "failed", still inside a "success"
  // reply, because the status request itself worked.
  if (!jobs_.Find(task.md5, kJobs, result) || result.state == SpeechResult::Failed) {
    data["status"] = "failed";
  } else if (result.state == SpeechResult::Running) {
    data["status"] = "started";
  } else {
    data["status"] = "success";
    // append makes the inner "data" an array holding the one text.
    data["data"].append(result.text);
  }
  Succeed(response, data);
}

void SpeechApiService::Register(Routes& routes) {
  RouteOptions upload;
  // The body limit is 300 MiB plus 64 KiB, so a file slightly over 300 MiB can still arrive;
  // Upload then refuses it with 413 by its own size.
  upload.maxBody = kMaxUploadBytes + 64 * 1024;  // the file and the form around it
  // On refusal, admit fills in the reply itself before returning false. Since "api" is among the
  // signed names, its value is compared only after the signature has passed.
  upload.admit = [this](const httplib::Request& request, httplib::Response& response) {
    if (!Signed(request.params, {"api", "g", "p", "t", "u"})) {
      Fail(response, 401, "sign error");
      return false;
    }
    if (request.get_param_value("api") != "speech2text") {
      Fail(response, 400, "unknown api");
      return false;
    }
    return true;
  };
  routes.Upload(
      "/api/speech/upload", jobs_.workFolder(),
      [this](const httplib::Request& q, Uploads& files, httplib::Response& r) {
        Upload(q, files, r);
      },
      upload);
  routes.Get("/api/speech/speech2text",
             [this](const httplib::Request& q, httplib::Response& r) { Start(q, r); });
  routes.Get("/api/speech/getStatus",
             [this](const httplib::Request& q, httplib::Response& r) { Status(q, r); });
}

}  // namespace backend
