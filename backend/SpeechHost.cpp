#include "backend/SpeechHost.h"

#include <cstring>

#include "backend/Digest.h"

namespace backend {
namespace {

constexpr size_t kMaxUploadBytes = 300u * 1024 * 1024;
constexpr size_t kMaxFieldBytes = 64 * 1024;  // the form's other fields
const char* const kSignatureError = "签名校验失败";
const char* const kBusy = "服务器繁忙，请稍后再试";  // the program shows it as it is

void Refuse(httplib::Response& response, const std::string& message) {
  Json::Value reply;
  reply["result"] = 0;
  reply["msg"] = message;
  SendJson(response, reply);
}

}  // namespace

void SpeechHost::Register(Routes& routes) {
  RouteOptions upload;
  upload.maxBody = kMaxUploadBytes + kMaxFieldBytes;
  upload.refuse = [](const httplib::Request&, httplib::Response& r) { Refuse(r, kSignatureError); };
  upload.busy = [](const httplib::Request&, httplib::Response& r) { Refuse(r, kBusy); };
  routes.Upload(
      "/st/audio_to_text", jobs_.workFolder(),
      [this](const httplib::Request& q, Uploads& files, httplib::Response& r) {
        Upload(q, files, r);
      },
      upload);
  RouteOptions print;
  print.refuse = upload.refuse;
  routes.Post(
      "/st/audio_print_text",
      [this](const httplib::Request& q, httplib::Response& r) { PrintText(q, r); }, print);
  // Test hook: ?hold=1 keeps the workers from taking jobs (hold=0 lets them go on);
  // ?hold-partial=1 stops recognitions once they have shown some text (0 lets them go on);
  // ?advance=SECONDS moves the clock that expires finished results; ?check=SECONDS sets the time
  // an upload's check may take.
  routes.TestPost("/test/speech-jobs", [this](const httplib::Request& q, httplib::Response& r) {
    const std::string hold = q.get_param_value("hold");
    if (!hold.empty()) jobs_.Hold(hold == "1");
    const std::string holdPartial = q.get_param_value("hold-partial");
    if (!holdPartial.empty()) jobs_.HoldAfterPartial(holdPartial == "1");
    const std::string advance = q.get_param_value("advance");
    if (!advance.empty()) jobs_.AdvanceClock(std::chrono::seconds(atol(advance.c_str())));
    const std::string check = q.get_param_value("check");
    if (!check.empty()) jobs_.SetCheckTime(std::chrono::seconds(atol(check.c_str())));
    SendJson(r, Json::Value(Json::objectValue));
  });
}

bool SpeechHost::CheckSignature(const Fields& fields) const {
  auto s = fields.find("s");
  if (s == fields.end() || s->second.empty()) return false;
  std::string text = SpeechSignedText(fields);
  text.resize(strnlen(text.c_str(), text.size()));  // the signed text ends at a NUL
  const std::string expected = Base64Encode(HmacSha256(secrets_.KeyBytes("SK2"), text));
  return ConstantTimeEquals(expected, s->second);
}

// Reads the fields; a field named twice (also once escaped) fails as a signature would.
bool SpeechHost::ReadSignedFields(const httplib::Request& request, Fields& fields,
                                  httplib::Response& response) const {
  std::string error;
  if (!ReadFormFields(request, fields, error)) {
    Refuse(response, error == kRepeatedField ? kSignatureError : "参数错误: " + error);
    return false;
  }
  if (!CheckSignature(fields)) {
    Refuse(response, kSignatureError);
    return false;
  }
  return true;
}

void SpeechHost::Upload(const httplib::Request& request, Uploads& files,
                        httplib::Response& response) {
  Fields fields;
  if (!request.is_multipart_form_data()) return Refuse(response, "上传格式错误");
  if (!ReadSignedFields(request, fields, response)) return;
  UploadedFile* file = nullptr;
  for (auto& f : files)
    if (f->name() == "file") file = f.get();
  if (!file) return Refuse(response, "没有上传音频文件");
  if (file->size() == 0) return Refuse(response, "音频文件为空");
  if (file->size() > kMaxUploadBytes) return Refuse(response, "音频文件过大");
  const std::string language = fields["language"];
  if (language.empty()) return Refuse(response, "没有指定语言");

  // The queue is asked first: an upload that finds no room is answered busy without its check,
  // and an upload that has a place is checked in it, so checks run no more than places are held.
  // A check that runs out of time says the server is busy, not that the file is no audio.
  const std::string md5 = file->md5();
  bool held = false;
  SpeechJobs::Place place;
  switch (jobs_.Reserve(md5, language, place)) {
    case SpeechJobs::Found::Done:
      held = true;
      break;
    case SpeechJobs::Found::Pending:
      break;
    case SpeechJobs::Found::Busy:
      return Refuse(response, kBusy);
    case SpeechJobs::Found::Placed:
      switch (jobs_.CheckAudio(file->path())) {
        case SpeechJobs::Audio::Unfinished:
          return Refuse(response, kBusy);
        case SpeechJobs::Audio::Undecodable:
          return Refuse(response, "无法识别的音频文件，请上传音频或视频文件");
        case SpeechJobs::Audio::Decodable:
          jobs_.Submit(place, *file, language, held);
          break;
      }
      break;
  }
  Json::Value reply;
  reply["result"] = 1;
  reply["md5_code"] = md5;
  reply["is_convert"] = held ? 1 : 0;
  reply["msg"] = "";
  SendJson(response, reply);
}

void SpeechHost::PrintText(const httplib::Request& request, httplib::Response& response) {
  Fields fields;
  if (!ReadSignedFields(request, fields, response)) return;
  SpeechResult result;
  if (!jobs_.Find(fields["md5_str"], fields["language"], result))
    return Refuse(response, "没有找到该音频");
  if (result.state == SpeechResult::Failed) return Refuse(response, "识别失败: " + result.error);
  Json::Value reply;
  reply["result"] = 1;
  reply["is_complete"] = result.state == SpeechResult::Done;
  reply["txt"] = result.state == SpeechResult::Done ? FinalText(result.text, result.words)
                                                    : "data:" + result.text;
  SendJson(response, reply);
}

std::string SpeechHost::FinalText(const std::string& text,
                                  const std::vector<RecognizedWord>& words) {
  std::string txt = "data:" + text;
  if (words.empty()) return txt;
  Json::Value timings(Json::arrayValue);
  for (const auto& w : words) {
    Json::Value item;
    item["Word"] = w.word;
    item["Offset"] = static_cast<Json::Int64>(w.offset);
    item["Duration"] = static_cast<Json::Int64>(w.duration);
    timings.append(item);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return txt + "\ntime:" + Json::writeString(builder, timings);
}

}  // namespace backend
