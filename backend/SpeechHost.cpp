#include "backend/SpeechHost.h"

#include <cstring>

#include "backend/Digest.h"

namespace backend {
namespace {

constexpr size_t kMaxUploadBytes = 300u * 1024 * 1024;

void Refuse(httplib::Response& response, const std::string& message) {
  Json::Value reply;
  reply["result"] = 0;
  reply["msg"] = message;
  SendJson(response, reply);
}

}  // namespace

void SpeechHost::Register(Routes& routes) {
  routes.Post("/st/audio_to_text",
              [this](const httplib::Request& q, httplib::Response& r) { Upload(q, r); });
  routes.Post("/st/audio_print_text",
              [this](const httplib::Request& q, httplib::Response& r) { PrintText(q, r); });
}

bool SpeechHost::CheckSignature(const Fields& fields) const {
  auto s = fields.find("s");
  if (s == fields.end() || s->second.empty()) return false;
  std::string text = SpeechSignedText(fields);
  text.resize(strnlen(text.c_str(), text.size()));  // the signed text ends at a NUL
  const std::string expected = Base64Encode(HmacSha256(secrets_.KeyBytes("SK2"), text));
  return ConstantTimeEquals(expected, s->second);
}

void SpeechHost::Upload(const httplib::Request& request, httplib::Response& response) {
  Fields fields;
  std::string error;
  if (!request.is_multipart_form_data()) return Refuse(response, "上传格式错误");
  if (!ReadFormFields(request, fields, error)) return Refuse(response, "参数错误: " + error);
  if (!CheckSignature(fields)) return Refuse(response, "签名校验失败");
  if (!request.has_file("file")) return Refuse(response, "没有上传音频文件");
  const auto file = request.get_file_value("file");
  if (file.content.empty()) return Refuse(response, "音频文件为空");
  if (file.content.size() > kMaxUploadBytes) return Refuse(response, "音频文件过大");
  const std::string language = fields["language"];
  if (language.empty()) return Refuse(response, "没有指定语言");

  const std::string md5 = Md5Hex(file.content);
  bool held = false;
  if (!jobs_.Submit(md5, language, file.content, held, error)) {
    fprintf(stderr, "backend: speech upload failed: %s\n", error.c_str());
    return Refuse(response, "服务器繁忙，请稍后再试");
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
  std::string error;
  if (!ReadFormFields(request, fields, error)) return Refuse(response, "参数错误: " + error);
  if (!CheckSignature(fields)) return Refuse(response, "签名校验失败");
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
