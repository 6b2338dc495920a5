/*
 * Serves small HTML pages and the two sign-in pages, which pass a JSON answer to the web view's
 * script bridge. Register wires the fixed pages, the Qr page and a test hook; the Qq page has no
 * route here and is reached through ServeSignInPage. That method asks Answer for the JSON and
 * fills it into a script template. The test hook and Answer share the two stored answers under
 * mutex_, since requests may run at the same time.
 */
#include "backend/SignInPages.h"

namespace backend {
namespace {

const unsigned char kHeadPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfc, 0x18, 0xed,
    0xa3, 0x00, 0x00, 0x00, 0x82, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xb5, 0xc2, 0x01, 0x86, 0x02,
    0x00, 0x00, 0x05, 0xd1, 0x39, 0xce, 0x3f, 0x62, 0x44, 0x44, 0x44, 0x44, 0x2c, 0x11, 0x11, 0x11,
    0x11, 0x11, 0x11, 0x4b, 0x44, 0xe4, 0x47, 0x44, 0x74, 0x9f, 0x4e, 0x31, 0xcf, 0x23, 0x83, 0xaa,
    0xc9, 0xb0, 0x6a, 0x32, 0xaa, 0x9a, 0x8c, 0xab, 0x26, 0x93, 0xaa, 0xc9, 0xb4, 0x6a, 0x32, 0xab,
    0x9a, 0xcc, 0xab, 0x26, 0x8b, 0xaa, 0xc9, 0x5f, 0xd5, 0x64, 0x59, 0x35, 0x59, 0x55, 0x4d, 0xd6,
    0x55, 0x93, 0x4d, 0xd5, 0x64, 0x5b, 0x35, 0xd9, 0x55, 0x4d, 0xf6, 0x55, 0x93, 0x43, 0xd5, 0xe4,
    0x58, 0x35, 0x39, 0x55, 0x4d, 0xce, 0x55, 0x93, 0x4b, 0xd5, 0xe4, 0xbf, 0x6a, 0x72, 0xad, 0x9a,
    0xdc, 0xaa, 0x26, 0xf7, 0xaa, 0xc9, 0xa3, 0x6a, 0xf2, 0xac, 0x9a, 0xbc, 0xaa, 0x26, 0xef, 0xaa,
    0xc9, 0xa7, 0x6a, 0xf2, 0xad, 0xfa, 0x07, 0xb7, 0xf3, 0x5a, 0x5b, 0x8b, 0xd8, 0xc8, 0xe0, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string Origin(const httplib::Request& request) {
  const std::string host = request.get_header_value("Host");
  return std::string(request.ssl ? "https://" : "http://") + (host.empty() ? "127.0.0.1" : host);
}

// A JSON string literal that is also safe inside a <script> element.
std::string ScriptString(const std::string& text) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  std::string literal = Json::writeString(builder, Json::Value(text));
  std::string safe;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '<')
      safe += "\\u003c";
    else if (literal[i] == '>')
      safe += "\\u003e";
    else if (literal[i] == '&')
      safe += "\\u0026";
    else
      safe += literal[i];
  }
  return safe;
}

// Title and body go in as given, so a caller has to escape request data before passing it.
void Html(httplib::Response& response, const std::string& title, const std::string& body) {
  response.set_content("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                           "</title></head>\n<body style=\"font-family:sans-serif;margin:8px\">" +
                           body + "</body></html>\n",
                       "text/html; charset=utf-8");
}

}  // namespace

void SignInPages::Register(Routes& routes) {
  routes.Get(
      "/login_official/login_qr.html",
      [this](const httplib::Request& q, httplib::Response& r) { ServeSignInPage(Page::Qr, q, r); });
  routes.Get("/msg/", [](const httplib::Request& q, httplib::Response& r) {
    const std::string app = q.get_param_value("appid");
    Html(r, "意见反馈",
         "<h3>意见反馈</h3><p>本地测试服务的反馈页（appid " + ScriptString(app) +
             "）。</p><textarea rows=\"8\" style=\"width:100%\"></textarea>"
             "<p><button>提交</button></p>");
  });
  routes.Get("/signin/head.png", [](const httplib::Request&, httplib::Response& r) {
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    r.set_content(reinterpret_cast<const char*>(kHeadPng), sizeof kHeadPng, "image/png");
  });
  routes.Get("/serviceAgreement.html", [](const httplib::Request&, httplib::Response& r) {
    Html(r, "用户服务协议", "<h1>用户服务协议</h1><p>本地测试服务的用户服务协议。</p>");
  });
  routes.Get("/privacy-ocr-pc.html", [](const httplib::Request&, httplib::Response& r) {
    Html(r, "隐私协议", "<h1>隐私协议</h1><p>本地测试服务不收集任何个人信息。</p>");
  });
  routes.Get("/help.html", [](const httplib::Request&, httplib::Response& r) {
    Html(r, "帮助", "<h1>帮助</h1><p>添加音频或视频文件，选择语言，点击开始转换。</p>");
  });
  routes.Get("/", [](const httplib::Request&, httplib::Response& r) {
    Html(r, "QelATConvert", "<h1>QelATConvert</h1><p>本地测试服务。</p>");
  });
  // The raw body becomes the chosen page's answer and stays until the next post for that page. An
  // empty body clears it, which brings back the built-in answer.
  routes.TestPost("/test/signin", [this](const httplib::Request& q, httplib::Response& r) {
    const std::string page = q.get_param_value("page");
    if (page != "qr" && page != "qq") {
      r.status = 400;
      r.set_content("page must be qr or qq", "text/plain");
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    (page == "qr" ? qrAnswer_ : qqAnswer_) = q.body;
    SendJson(r, Json::Value(Json::objectValue));
  });
}

// A stored answer is returned verbatim with automatic set to true; otherwise a default user is
// built. The lock covers only the stored strings, and the returned copy is made before it is
// released.
std::string SignInPages::Answer(Page page, const std::string& origin, bool& automatic) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string& set = page == Page::Qr ? qrAnswer_ : qqAnswer_;
    automatic = !set.empty();
    if (automatic) return set;
  }
  Json::Value answer;
  answer["result"] = 1;
  answer[page == Page::Qr ? "unionid" : "openid"] =
      page == Page::Qr ? "wx-local-test-user" : "qq-local-test-user";
  answer["nickname"] = page == Page::Qr ? "微信测试用户" : "QQ测试用户";
  answer["headurl"] = origin + "/signin/head.png";
  Json::StreamWriterBuilder builder;
  // Empty indentation makes the writer put the whole answer on one line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, answer);
}

void SignInPages::ServeSignInPage(Page page, const httplib::Request& request,
                                  httplib::Response& response) {
  bool automatic = false;
  const std::string answer = Answer(page, Origin(request), automatic);
  const bool qr = page == Page::Qr;
  std::string body;
  if (qr) {
    body +=
        "<div style=\"width:160px;height:160px;margin:4px auto;background:"
        "repeating-conic-gradient(#000 0 25%,#fff 0 50%) 0 0/20px 20px\"></div>";
  }
  // The @NAME@ marks are filled in below. Without a bridge, as in an ordinary browser, handOver
  // shows the answer in the "out" element instead.
  std::string script = R"(<p style="text-align:center;font-size:12px">@HINT@</p>
<p style="text-align:center"><button id="signin">@BUTTON@</button></p>
<pre id="out" style="white-space:pre-wrap"></pre>
<script>
const answer = @ANSWER@;
function handOver() {
  const h = window.webkit && window.webkit.messageHandlers &&
            window.webkit.messageHandlers.@BRIDGE@;
  if (h) h.postMessage(answer); else document.getElementById('out').textContent = answer;
}
document.getElementById('signin').onclick = handOver;
@AUTO@</script>)";
  // Replaces the first occurrence only, and each mark must be in the template: a failed find gives
  // npos, on which replace throws std::out_of_range.
  auto fill = [&script](const std::string& name, const std::string& value) {
    script.replace(script.find(name), name.size(), value);
  };
  fill("@HINT@", qr ? "本地测试服务：点击按钮模拟扫码" : "本地测试服务：点击按钮授权登录");
  fill("@BUTTON@", qr ? "模拟扫码登录" : "授权并登录");
  fill("@BRIDGE@", kSignInBridge);
  // With a stored answer the page hands over by itself after 200 ms; otherwise the mark is just
  // removed and the button has to be clicked.
  fill("@AUTO@", automatic ? "setTimeout(handOver, 200);\n" : "");
  // The JSON is quoted once more as a script string, so the bridge receives text, not an object:
  // {"result":1} is written as "{\"result\":1}".
  fill("@ANSWER@", ScriptString(answer));  // last: the answer may hold any text
  body += script;
  Html(response, qr ? "微信扫码登录" : "QQ登录", body);
}

}  // namespace backend
