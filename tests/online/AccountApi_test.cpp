/*
 * Runs CAccountApi against a test back end and checks both the addresses it produces and what it
 * makes of the replies. The fixture fixes what goes into a request, such as the partner id, the
 * machine id and the language data, so the tests can predict whole query strings. Expected
 * signatures are MD5 sums made in the test over the unencoded text followed by the service key.
 * Replies come from the server's own account handling or, in the table of unusual ones, from
 * bodies queued beforehand. The speech keys are globals that a successful user information call
 * can change, so tests set them before looking at them.
 */
#include "online/AccountApi.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/ServiceKeys.h"
#include "common/Version.h"
#include "online/SavedAccount.h"
#include "online/Update.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/BackendServer.h"
#include "support/PrivateRegistry.h"
#include "support/SavedAppFolders.h"
#include "support/ScratchFolder.h"
#include "support/SignedRequests.h"
#include "support/gtest/BackendSuite.h"

using testsupport::BackendServer;

namespace {

std::string U8(const std::wstring& w) { return text::ToUtf8(w); }
std::wstring W(const std::string& s) { return text::FromUtf8(s); }

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, since an empty one is found at every position and
// the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The program runs against the stand-in back end: a program folder with the build's language
// data (its "SK") and an oem.ini of partner 68, a data folder whose service.ini points at the
// server, and a registry holding the machine id and an advertising id.
class AccountApiTest : public testsupport::BackendSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PointProgramAtServer(data_));
    g_programFolder = program_.wpath();
    UseLanguageData(true);
    WriteFileBytes(program_.file("oem.ini"), "[Partner]\nId=68\n");
    // The same id goes into the registry and into g_update.uid below; the expected queries carry
    // it as their uid.
    ASSERT_TRUE(
        RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"uid", L"0123456789ABCDEF"));
    ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, kProgramRegistryKey, L"AdId", L"77"));
    // The global outlives the test, so TearDown puts this value back.
    savedUid_ = g_update.uid;
    g_update.uid = L"0123456789ABCDEF";
  }
  void TearDown() override { g_update.uid = savedUid_; }

  void UseLanguageData(bool present) {
    namespace fs = std::filesystem;
    const fs::path target = program_.file("language/cn.dat");
    std::error_code ec;
    // The old file has to go even when a new one follows, because copy_file without options throws
    // if its target exists. The error_code form keeps a failed removal from throwing.
    fs::remove(target, ec);
    if (!present) return;
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(TEST_BINARY_DIR) + "/app/language/cn.dat", target);
  }

  // The targets of the requests the server got for a path.
  std::vector<std::string> Targets(const std::string& path) {
    // The targets hold path and query with the encoding still in place, in the order the server
    // lists them.
    std::vector<std::string> out;
    for (const auto& r : server_->Requests(path)) out.push_back(r["target"].asString());
    return out;
  }

  // Constructed before SetUp changes the folder globals, and destroyed after the members declared
  // below it.
  testsupport::SavedAppFolders savedFolders_;
  ScratchFolder program_, data_;
  testsupport::PrivateRegistry registry_;
  std::wstring savedUid_;
};

// Requests carry the password as the hex MD5 sum, which is what {H} stands for in the tables.
std::string FixedPasswordHash() {
  return backendtest::Md5Hex(BackendServer::Credential("AccountPassword"));
}
std::wstring FixedPassword() { return W(BackendServer::Credential("AccountPassword")); }

// Signed text with {H} (password hash) and {V} (version) in place; the address query is the
// same with the values encoded. The signature is computed here with OpenSSL's MD5.
struct Golden {
  const char* name;
  std::string page;
  std::string signedText;
  std::string query;
};

// The same values go into the signed text and into the encoded query, which works because neither
// the hash nor the version needs encoding.
std::string Fill(const std::string& t) {
  return Replace(Replace(t, "{H}", FixedPasswordHash()), "{V}", U8(GetAppVersion()));
}

TEST_F(AccountApiTest, SignedRequestsMatchTheGoldenTableAndTheServerAcceptsThem) {
  const std::string sk = BackendServer::ServiceKey("SK");
  ASSERT_FALSE(sk.empty());
  // Parameters stand in alphabetical order, and the signature covers the values before encoding:
  // the user name is signed as "100%real+x" but sent as "100%25real%2bx". An empty value keeps its
  // place, as "verify=" shows.
  const Golden goldens[] = {
      {"user information, a space and an at sign", "/v1.0/getuserinfo.php",
       "lc=zh_CN&partner_id=68&password={H}&product_id=61&reg_type=2&uid=0123456789ABCDEF&username="
       "qq open@id 1&version={V}",
       "lc=zh_CN&partner_id=68&password={H}&product_id=61&reg_type=2&uid=0123456789ABCDEF&username="
       "qq%20open%40id%201&version={V}"},
      {"register, percent and plus", "/v1.0/register.php",
       "adid=77&lc=zh_CN&partner_id=68&password={H}&product_id=61&reg_type=3&uid=0123456789ABCDEF&"
       "username=100%real+x&verify=&version={V}",
       "adid=77&lc=zh_CN&partner_id=68&password={H}&product_id=61&reg_type=3&uid=0123456789ABCDEF&"
       "username=100%25real%2bx&verify=&version={V}"},
      {"SMS code", "/v1.0/sendcaptcha.php",
       "by_mobile=1&email=&lc=zh_CN&mobile=13800138000&product_id=61&type=3&username=13800138000&"
       "version={V}",
       "by_mobile=1&email=&lc=zh_CN&mobile=13800138000&product_id=61&type=3&username=13800138000&"
       "version={V}"},
      {"QQ sign-in page", "/v1.0/login_authorized/qq/login.php",
       "lc=zh_CN&product_id=61&version={V}", "lc=zh_CN&product_id=61&version={V}"},
  };
  CAccountApi api;
  std::wstring info, msg;
  // The account does not exist yet: the server got past the signature to say so.
  EXPECT_FALSE(api.GetUserInfo(L"qq open@id 1", FixedPassword(), 2, info, msg));
  EXPECT_EQ(info, L"UserNotExist");
  // Cleared so that a failure message below cannot show the text of the previous call.
  info.clear();
  EXPECT_TRUE(api.Register(L"100%real+x", FixedPassword(), L"", 3, info, msg)) << U8(info);
  EXPECT_TRUE(api.SendCaptcha(L"13800138000", info, msg)) << U8(info);
  EXPECT_FALSE(server_->SmsCode("13800138000").empty());
  // This call hands back an address for the sign-in page, so the test fetches the page itself
  // further down.
  const std::string qqUrl = U8(api.GetQQLoginUrl());

  for (const auto& g : goldens) {
    const std::string expected =
        g.page + "?" + Fill(g.query) + "&s=" + backendtest::Md5Hex(Fill(g.signedText) + sk);
    // The test looks at the page and not at the query, because the first row has "qq" in its user
    // name too.
    if (g.page.find("qq") != std::string::npos) {
      EXPECT_EQ(qqUrl, server_->HttpsUrl() + expected) << g.name;
      const std::string page = qqUrl.substr(server_->HttpsUrl().size());
      EXPECT_EQ(server_->GetHttps(page).status, 200) << g.name;
      // The signature is the last parameter, so this changes its final hex digit: a 0 becomes 1
      // and anything else becomes 0, which makes the address differ in every case. The 403 then
      // shows that the server checks the signature of this page.
      const std::string tampered =
          page.substr(0, page.size() - 1) + (page.back() == '0' ? "1" : "0");
      EXPECT_EQ(server_->GetHttps(tampered).status, 403) << g.name;
      continue;
    }
    // Comparing the whole list also proves that the page was requested exactly once.
    EXPECT_EQ(Targets(g.page), std::vector<std::string>{expected}) << g.name;
  }
}

TEST_F(AccountApiTest, MissingSigningKeySignsTheQueryAlone) {
  UseLanguageData(false);
  CAccountApi api;
  const std::string signedText = Fill(
      "adid=77&lc=zh_CN&partner_id=68&password={H}&product_id=61&reg_type=2&uid=0123456789ABCDEF&"
      "username=abc&verify=&version={V}");
  // Without the language data the key is empty, so the sum covers the text and nothing after it.
  EXPECT_EQ(U8(api.Sign(W(signedText))), backendtest::Md5Hex(signedText));
  std::wstring info, msg;
  EXPECT_FALSE(api.Register(L"abc", FixedPassword(), L"", 2, info, msg));
  EXPECT_EQ(info, L"SignErr");  // the server signs with its key and refuses
  const auto targets = Targets("/v1.0/register.php");
  ASSERT_EQ(targets.size(), 1u);
  // The last 34 characters are "s=" and the 32 hex digits of the MD5 sum.
  EXPECT_EQ(targets[0].substr(targets[0].size() - 34), "s=" + backendtest::Md5Hex(signedText));
}

TEST_F(AccountApiTest, OverLongValuesAreRefusedNotCut) {
  CAccountApi api;
  // An at sign becomes the three bytes "%40", so 341 of them give 1023 bytes and still fit, while
  // 342 would give 1026 and yield an empty string instead of a shortened one.
  EXPECT_EQ(api.UrlEncodeUtf8(std::wstring(341, L'@')).size(), 1023u);
  EXPECT_EQ(api.UrlEncodeUtf8(std::wstring(342, L'@')), L"");
  EXPECT_EQ(api.UrlEncodeUtf8(L"A-z_0.9~!'()*/:% \"#&+=?\u00E9"),
            L"A-z_0.9~!'()*/:%25%20%22%23%26%2b%3d%3f%c3%a9");
  std::wstring info, msg;
  // A euro sign takes three UTF-8 bytes and nine once encoded, so 400 of them need 3600, far past
  // the limit. The call stops with ParamErr before a request goes out.
  EXPECT_FALSE(api.GetUserInfo(std::wstring(400, L'\u20AC'), FixedPassword(), 2, info, msg));
  EXPECT_EQ(info, L"ParamErr");
  EXPECT_TRUE(Targets("/v1.0/getuserinfo.php").empty());
}

TEST_F(AccountApiTest, RepliesAreJudgedByTheirTypes) {
  // The keys in a2tConfig travel as Base64, and the speech globals receive them decoded.
  const std::string app = Base64Encode(std::string_view("app-id")),
                    secret = Base64Encode(std::string_view("sk"));
  // The values index the paths array below, so both must keep the same order.
  enum Call { Info, Reg, Sms };
  // In these rows the number 1 succeeds, 2 succeeds for Register but fails for GetUserInfo, and
  // the text "1" fails. A reply refused for its result overwrites both texts, leaving them empty
  // where a member is missing or is not a string.
  struct Case {
    const char* name;
    Call call;
    std::vector<std::string> replies;  // scripted for the request and its fallbacks
    bool ok;
    std::wstring errInfo, errMsg;  // "keep" stays when the call writes nothing
    // The defaults mean that the speech keys stay untouched. In the partial row AAI and ASK are
    // replaced by their decoded values, while the empty AAK leaves "old-aak" in place.
    std::string aai = "old-aai", aak = "old-aak", ask = "old-ask";
  } cases[] = {
      {"empty body", Info, {"", ""}, false, L"ErrNetworkLost", L"keep"},
      {"array", Info, {"[{\"result\":1}]"}, false, L"ErrNetworkLost", L"keep"},
      {"lone brace", Info, {"{"}, false, L"keep", L"keep"},
      {"result 2 on user information",
       Info,
       {R"({"result":2,"errInfo":"UserNotExist","errMsg":"no"})"},
       false,
       L"UserNotExist",
       L"no"},
      {"result 2 on register", Reg, {R"({"result":2})"}, true, L"keep", L"keep"},
      {"result as text", Info, {R"({"result":"1","errInfo":"SignErr"})"}, false, L"SignErr", L""},
      {"result as text on register", Reg, {R"({"result":"1"})"}, false, L"", L""},
      {"negative result",
       Sms,
       {R"({"result":-1,"errInfo":"SMSSendBusy"})"},
       false,
       L"SMSSendBusy",
       L""},
      {"object as result and as texts",
       Info,
       {R"({"result":{"a":1},"errInfo":[1],"errMsg":{}})"},
       false,
       L"",
       L""},
      {"forced logout wins over the keys",
       Info,
       {R"({"result":1,"logout":1,"a2tConfig":{"AAI":")" + app + R"("}})"},
       false,
       L"ForceLogout",
       L"keep"},
      {"logout as text", Info, {R"({"result":1,"logout":"1"})"}, false, L"", L""},
      {"partial a2tConfig",
       Info,
       {R"({"result":1,"logout":0,"a2tConfig":{"AAI":")" + app + R"(","AAK":"","ASK":")" + secret +
        R"("}})"},
       true,
       L"keep",
       L"keep",
       "app-id",
       "old-aak",
       "sk"},
      {"a2tConfig not an object",
       Info,
       {R"({"result":1,"a2tConfig":"AAI"})"},
       true,
       L"keep",
       L"keep"},
      {"a2tConfig member of a wrong type",
       Info,
       {R"({"result":1,"a2tConfig":{"AAI":5,"ASK":null}})"},
       true,
       L"keep",
       L"keep"},
      {"comments allowed", Sms, {"{\"result\":1 /* sent */}"}, true, L"keep", L"keep"},
  };
  const char* paths[] = {"/v1.0/getuserinfo.php", "/v1.0/register.php", "/v1.0/sendcaptcha.php"};
  for (const auto& c : cases) {
    // Reset for each row, because a row that succeeds may have replaced them.
    g_speechAppId = std::string("old-aai");
    g_speechApiKey = std::string("old-aak");
    g_speechSecretKey = std::string("old-ask");
    // Queued before the call, on the path that this row's call will request.
    for (const auto& r : c.replies) ASSERT_TRUE(server_->PushReply(paths[c.call], r));
    CAccountApi api;
    std::wstring info = L"keep", msg = L"keep";
    bool ok = false;
    switch (c.call) {
      case Info:
        ok = api.GetUserInfo(L"someone", FixedPassword(), 2, info, msg);
        break;
      case Reg:
        ok = api.Register(L"someone", FixedPassword(), L"", 2, info, msg);
        break;
      case Sms:
        ok = api.SendCaptcha(L"13800138000", info, msg);
        break;
    }
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(info, c.errInfo) << c.name;
    EXPECT_EQ(msg, c.errMsg) << c.name;
    EXPECT_EQ(g_speechAppId.Get(), c.aai) << c.name;
    EXPECT_EQ(g_speechApiKey.Get(), c.aak) << c.name;
    EXPECT_EQ(g_speechSecretKey.Get(), c.ask) << c.name;
  }
}

TEST_F(AccountApiTest, PhoneSignInThenUserInfoAndForcedLogout) {
  CAccountApi api;
  std::wstring info, msg;
  ASSERT_TRUE(api.SendCaptcha(L"13900139000", info, msg)) << U8(info);
  const std::string code = server_->SmsCode("13900139000");
  ASSERT_FALSE(code.empty());
  // The code must be wrong whatever the server picked, so 111111 is sent in the one case where the
  // real code is 000000.
  EXPECT_FALSE(api.Register(L"13900139000", L"", L"000000" == W(code) ? L"111111" : L"000000", 1,
                            info, msg));
  EXPECT_EQ(info, L"InvalidCaptcha");
  EXPECT_FALSE(msg.empty());
  // The right code still works after the failed attempt, so a wrong guess does not use it up.
  ASSERT_TRUE(api.Register(L"13900139000", L"", W(code), 1, info, msg)) << U8(info);
  // Emptied so that the value checked below must have come from this reply.
  g_speechAppId = std::string();
  ASSERT_TRUE(api.GetUserInfo(L"13900139000", L"", 1, info, msg)) << U8(info);
  EXPECT_EQ(g_speechAppId.Get(), Base64DecodeString(BackendServer::ServiceKey("AAI")));

  ASSERT_TRUE(server_->SetForcedLogout("13900139000", true));
  // The account worked a moment ago; with the text cleared, ForceLogout can come from the second
  // call alone.
  info.clear();
  EXPECT_FALSE(api.GetUserInfo(L"13900139000", L"", 1, info, msg));
  EXPECT_EQ(info, L"ForceLogout");
}

TEST_F(AccountApiTest, DebugLogReportIsEncodedAndConfirmed) {
  CAccountApi api;
  EXPECT_TRUE(api.CreateDebugLog(L"Store sign-in: no user id", L"id=&x 100%\u767B"));
  // Null content is sent as an empty parameter, not left out, as the tail compared below confirms.
  EXPECT_TRUE(api.CreateDebugLog(L"null content", nullptr));
  EXPECT_FALSE(api.CreateDebugLog(L"", nullptr));  // the endpoint refuses an empty title
  const auto targets = Targets("/api/debug_log/create");
  ASSERT_EQ(targets.size(), 3u);
  // This address carries no signature, and its version comes from GetAppVersion2, not from the
  // GetAppVersion of the signed requests. The colons of the title stay as they are, while U+767B
  // becomes its three UTF-8 bytes.
  EXPECT_EQ(targets[0],
            "/api/debug_log/create?product_id=61&title=Store%20sign-in:%20no%20user%20id"
            "&content=id%3d%26x%20100%25%e7%99%bb&version=" +
                U8(GetAppVersion2()));
  const std::string tail = "&content=&version=" + U8(GetAppVersion2());
  EXPECT_EQ(targets[1].substr(targets[1].size() - tail.size()), tail);
}

}  // namespace
