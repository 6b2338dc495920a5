/*
 * Drives the account pages of a BackendServer over HTTPS and checks the JSON they answer. The
 * builders at the top make the parameter lists, AccountQuery signs them, and Call fetches the page
 * and parses its body. Replies from the account pages carry refusals in errInfo under HTTP status
 * 200, while the QQ page and the debug log refuse with a status code, so those are fetched
 * directly. Steps within a test build on each other, since accounts, codes, queued replies and the
 * request log live in the server.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include "support/BackendServer.h"
#include "support/SignedRequests.h"

using backendtest::AccountQuery;
using backendtest::Md5Hex;
using testsupport::BackendServer;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The parser's success flag is dropped, so a body that is not JSON has to be compared raw, as the
// scripted-replies test does.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

std::string Sk() { return BackendServer::ServiceKey("SK"); }
std::string AccountPasswordHash() { return Md5Hex(BackendServer::Credential("AccountPassword")); }

// The names stand in alphabetical order, here and in the other lists; type goes out as reg_type in
// decimal.
Pairs UserInfoPairs(const std::string& user, int type, const std::string& passwordHash) {
  return {{"lc", "zh_CN"},
          {"partner_id", ""},
          {"password", passwordHash},
          {"product_id", "61"},
          {"reg_type", std::to_string(type)},
          {"uid", "0123456789ABCDEF"},
          {"username", user},
          {"version", "215"}};
}

// The user-information fields plus adid and verify. The code is the SMS code for a phone sign-in
// (type 1); the other types here pass it empty.
Pairs RegisterPairs(const std::string& user, int type, const std::string& passwordHash,
                    const std::string& code) {
  return {{"adid", ""},
          {"lc", "zh_CN"},
          {"partner_id", ""},
          {"password", passwordHash},
          {"product_id", "61"},
          {"reg_type", std::to_string(type)},
          {"uid", "0123456789ABCDEF"},
          {"username", user},
          {"verify", code},
          {"version", "215"}};
}

// The number goes in twice, as mobile and as username.
Pairs CaptchaPairs(const std::string& mobile) {
  return {{"by_mobile", "1"},   {"email", ""}, {"lc", "zh_CN"},      {"mobile", mobile},
          {"product_id", "61"}, {"type", "3"}, {"username", mobile}, {"version", "215"}};
}

class AccountServerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(server_.running()) << server_.error(); }

  // Signs the pairs with sk, so passing another key yields a bad signature over otherwise good
  // values. The status check does not stop the test; the body is parsed whatever the status was.
  Json::Value Call(const std::string& page, const Pairs& pairs, const std::string& sk = Sk()) {
    auto reply =
        BackendServer::Fetch(server_.HttpsUrl() + "/v1.0/" + page + "?" + AccountQuery(pairs, sk));
    EXPECT_EQ(reply.status, 200) << page;
    return Parse(reply.body);
  }

  // GoogleTest builds a new fixture for each test, so each has its own server object.
  BackendServer server_;
};

TEST_F(AccountServerTest, RegisteredAccountSurvivesARestart) {
  // An account name with an at sign and a space travels percent-encoded and is signed as typed.
  const std::string user = "wx union@id 1";
  Json::Value reg = Call("register.php", RegisterPairs(user, 3, AccountPasswordHash(), ""));
  ASSERT_EQ(reg["result"].asInt(), 1) << reg.toStyledString();
  // Looks at the target as it was logged: the space must arrive as %20, not as a plus, and the at
  // sign as %40.
  EXPECT_NE(server_.Requests("/v1.0/register.php")[0]["target"].asString().find("wx%20union%40id"),
            std::string::npos);

  // The account is read back only after the restart, so the answer depends on what outlived it.
  ASSERT_TRUE(server_.Restart()) << server_.error();
  Json::Value info = Call("getuserinfo.php", UserInfoPairs(user, 3, AccountPasswordHash()));
  ASSERT_EQ(info["result"].asInt(), 1) << info.toStyledString();
  EXPECT_EQ(info["logout"].asInt(), 0);
  for (const char* key : {"AAI", "AAK", "ASK"})
    EXPECT_EQ(info["a2tConfig"][key].asString(), BackendServer::ServiceKey(key)) << key;

  // Signing in again keeps the account; a forced logout shows in the user information.
  EXPECT_EQ(Call("register.php", RegisterPairs(user, 3, AccountPasswordHash(), ""))["result"], 1);
  // The flag was 0 above, so the 1 read next comes from this call.
  ASSERT_TRUE(server_.SetForcedLogout(user, true));
  EXPECT_EQ(Call("getuserinfo.php", UserInfoPairs(user, 3, AccountPasswordHash()))["logout"], 1);
}

TEST_F(AccountServerTest, RefusesBadSignaturesUnknownUsersAndWrongPasswords) {
  const Pairs info = UserInfoPairs("nobody", 2, AccountPasswordHash());
  // Signed correctly, the request gets as far as the user lookup. The same pairs under a wrong key
  // give SignErr below, which shows that the signature is checked before the user.
  EXPECT_EQ(Call("getuserinfo.php", info)["errInfo"], "UserNotExist");

  struct Case {
    const char* page;
    Pairs pairs;
  } cases[] = {
      {"getuserinfo.php", info},
      {"register.php", RegisterPairs("someone", 2, AccountPasswordHash(), "")},
      {"sendcaptcha.php", CaptchaPairs("13800000001")},
  };
  for (const auto& c : cases) {
    Json::Value reply = Call(c.page, c.pairs, "not the key");
    EXPECT_EQ(reply["result"].asInt(), 0) << c.page;
    EXPECT_EQ(reply["errInfo"].asString(), "SignErr") << c.page;
    EXPECT_FALSE(reply["errMsg"].asString().empty()) << c.page;
  }
  // A value changed after signing.
  std::string query = AccountQuery(info, Sk());
  // Both texts are 15 characters long, and the signature still belongs to the old name. Were the
  // name not found, replace would throw on npos.
  query.replace(query.find("username=nobody"), 15, "username=nobodz");
  EXPECT_EQ(Parse(BackendServer::Fetch(server_.HttpsUrl() + "/v1.0/getuserinfo.php?" + query)
                      .body)["errInfo"],
            "SignErr");

  // This name was not registered before in this test, so the refusal comes from the password hash
  // itself, not from a clash with a stored account.
  EXPECT_EQ(Call("register.php", RegisterPairs("qq-1", 2, Md5Hex("guess"), ""))["errInfo"],
            "PasswordErr");

  // The QQ page is refused without a good signature and served with one.
  const Pairs qq = {{"lc", "zh_CN"}, {"product_id", "61"}, {"version", "215"}};
  // Fetched without Call, which expects status 200.
  auto bad = BackendServer::Fetch(server_.HttpsUrl() + "/v1.0/login_authorized/qq/login.php?" +
                                  AccountQuery(qq, "wrong"));
  EXPECT_EQ(bad.status, 403);
  auto good = BackendServer::Fetch(server_.HttpsUrl() + "/v1.0/login_authorized/qq/login.php?" +
                                   AccountQuery(qq, Sk()));
  EXPECT_EQ(good.status, 200);
  EXPECT_NE(good.body.find("openid"), std::string::npos);
}

TEST_F(AccountServerTest, PhoneSignInWithTheSmsCode) {
  const std::string mobile = "13800138000";
  // Ten digits, one short of the number used below.
  EXPECT_EQ(Call("sendcaptcha.php", CaptchaPairs("1380013800"))["errInfo"], "InvalidMobile");
  ASSERT_EQ(Call("sendcaptcha.php", CaptchaPairs(mobile))["result"].asInt(), 1);
  const std::string code = server_.SmsCode(mobile);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(server_.ConsoleOutput().find(mobile + ": " + code), std::string::npos);
  // Asked again straight away, so it is refused; the code already sent stays valid, as the sign-in
  // below shows.
  EXPECT_EQ(Call("sendcaptcha.php", CaptchaPairs(mobile))["errInfo"], "SMSSendFrequent30s");

  const std::string emptyHash = Md5Hex("");
  // Must differ from the real code: 000000 serves unless that is the code, then 111111 does. The
  // failed try does not use the real code up.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  EXPECT_EQ(Call("register.php", RegisterPairs(mobile, 1, emptyHash, wrong))["errInfo"],
            "InvalidCaptcha");
  EXPECT_EQ(Call("register.php", RegisterPairs(mobile, 1, emptyHash, code))["result"], 1);
  // A code signs in once.
  EXPECT_EQ(Call("register.php", RegisterPairs(mobile, 1, emptyHash, code))["errInfo"],
            "InvalidCaptcha");
  // The user information needs no code, and an account made by phone has its number as nickname.
  Json::Value info = Call("getuserinfo.php", UserInfoPairs(mobile, 1, emptyHash));
  EXPECT_EQ(info["result"].asInt(), 1) << info.toStyledString();
  EXPECT_EQ(info["nickname"].asString(), mobile);

  // A number not used before in this test, so the limit on repeated requests cannot be what
  // refuses it.
  ASSERT_EQ(server_.Post("/test/sms/blacklist?mobile=13900000000", "").status, 200);
  EXPECT_EQ(Call("sendcaptcha.php", CaptchaPairs("13900000000"))["errInfo"], "SMSSendBlacklist");
}

TEST_F(AccountServerTest, DebugLogNeedsTheBasicCredential) {
  const std::string url = server_.HttpsUrl() +
                          "/api/debug_log/create?product_id=61&title=LoginError&content=no%20id"
                          "&version=2.1.5";
  EXPECT_EQ(BackendServer::Fetch(url).status, 401);
  EXPECT_EQ(BackendServer::Fetch(url, "someone:wrong").status, 401);
  // The credential goes in as user:password; this reply reports success in code, not in result.
  auto ok = BackendServer::Fetch(url, BackendServer::Credential("BasicUser") + ":" +
                                          BackendServer::Credential("BasicPassword"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(Parse(ok.body)["code"].asInt(), 1);
}

TEST_F(AccountServerTest, ScriptedRepliesAnswerInPlaceOfTheServiceInOrder) {
  ASSERT_TRUE(server_.PushReply("/v1.0/getuserinfo.php", R"({"result":0,"errInfo":"SignErr"})"));
  ASSERT_TRUE(server_.PushReply("/v1.0/getuserinfo.php", "not json"));
  // Correctly signed but unknown, so the service itself would say UserNotExist; the SignErr that
  // comes first can only be the queued reply.
  const Pairs info = UserInfoPairs("nobody", 2, AccountPasswordHash());
  EXPECT_EQ(Call("getuserinfo.php", info)["errInfo"], "SignErr");
  auto raw = BackendServer::Fetch(server_.HttpsUrl() + "/v1.0/getuserinfo.php?" +
                                  AccountQuery(info, Sk()));
  EXPECT_EQ(raw.body, "not json");
  EXPECT_EQ(Call("getuserinfo.php", info)["errInfo"], "UserNotExist");  // queue used up

  Json::Value log = server_.Requests("/v1.0/getuserinfo.php");
  // Two scripted replies and one from the service: scripted requests are logged as well.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  ASSERT_TRUE(server_.ClearRequests());
  EXPECT_EQ(server_.Requests().size(), 0u);
  // Paths no service serves answer 404 unless a reply is queued for them.
  EXPECT_EQ(server_.Get("/nothing/here").status, 404);
  // The path that just gave 404 now answers from the queue.
  ASSERT_TRUE(server_.PushReply("/nothing/here", "{}"));
  EXPECT_EQ(server_.Get("/nothing/here").body, "{}");
}

TEST_F(AccountServerTest, SignInPagesHandTheirAnswerThroughTheBridge) {
  auto page = BackendServer::Fetch(server_.HttpsUrl() + "/login_official/login_qr.html");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("messageHandlers.QelATBridge"), std::string::npos);
  EXPECT_NE(page.body.find("unionid"), std::string::npos);
  EXPECT_EQ(page.body.find("setTimeout(handOver"), std::string::npos);  // waits for a click

  // The note holds a closing script tag, which would end the page's script early if it were
  // written out raw.
  ASSERT_TRUE(server_.SetSignInAnswer("qr", R"({"result":0,"note":"</script>"})"));
  page = BackendServer::Fetch(server_.HttpsUrl() + "/login_official/login_qr.html");
  // The quotes carry backslashes because the answer sits in the script as a string literal.
  EXPECT_NE(page.body.find(R"(\"result\":0)"), std::string::npos);
  EXPECT_EQ(page.body.find("</script>\""), std::string::npos);  // escaped inside the script
  // With an answer set, the page hands it over by timer, without the click it waited for above.
  EXPECT_NE(page.body.find("setTimeout(handOver"), std::string::npos);

  auto head = BackendServer::Fetch(server_.HttpsUrl() + "/signin/head.png");
  EXPECT_EQ(head.status, 200);
  // A PNG file starts with a non-text byte followed by the letters PNG, so the comparison starts
  // at offset 1.
  EXPECT_EQ(head.body.compare(1, 3, "PNG"), 0);
}

}  // namespace
