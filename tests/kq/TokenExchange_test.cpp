/*
 * Tests how a token request is signed, built and sent, and how its reply is judged. The fixture
 * registers a fake callback with the KQState singleton; it supplies the ids and the private key,
 * and collects the errors that the tests read back. Signatures are checked with OpenSSL against
 * the public key file, so the signing code does not vouch for itself. KQState and the data folder
 * are process-wide, so they are set before the call under test.
 */
#include "kq/TokenExchange.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/CurlHttp.h"
#include "kq/KQState.h"
#include "kq/support/FakeCallback.h"
#include "support/BackendServer.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedHttpServer.h"

namespace {

using kq::KQState;

std::string StoreKey() { return testsupport::BackendServer::Credential("StorePrivateKey"); }

// Gives false for a missing or unreadable key file as well as for a wrong signature, so a false
// result says something about the signature only beside a true one with the same key file.
bool VerifyWithStorePublicKey(const std::string& text, const std::string& signatureBase64) {
  const std::string signature = Base64DecodeString(signatureBase64);
  FILE* file =
      fopen((testsupport::BackendServer::SecretsFolder() + "/store-public.pem").c_str(), "r");
  if (!file) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PUBKEY(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  fclose(file);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A null key ends the chain before OpenSSL would use it. EVP_DigestVerify returns 1 for a match,
  // 0 for a mismatch and possibly a negative value for an error, hence the comparison with 1.
  return key && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()) == 1;
}

// The same key as a one-line Base64 PKCS#8 DER body.
std::string ToPkcs8(const std::string& pkcs1Base64) {
  const std::string der = Base64DecodeString(pkcs1Base64);
  // d2i_AutoPrivateKey moves the pointer it is given past the bytes it read, so it gets this
  // separate one.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_AutoPrivateKey(nullptr, &p, long(der.size())), &EVP_PKEY_free);
  if (!key) return {};
  char* out = nullptr;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // With a null cipher and no passphrase the PKCS#8 body is written unencrypted.
  if (i2d_PKCS8PrivateKey_bio(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  // The pointer leads into the BIO's own buffer, so the bytes are encoded before the BIO is freed
  // on return.
  const long size = BIO_get_mem_data(bio.get(), &out);
  return Base64Encode(std::string_view(out, size_t(size)));
}

class TokenExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurlGlobalInit();
    callback_.privateKey = StoreKey();
    KQState::Instance().SetCallback(&callback_, 0);
    // The singleton outlives a test; clearing it keeps values set by an earlier one from carrying
    // over.
    KQState::Instance().Clear();
  }
  // The callback dies with the fixture, so the singleton must let go of its pointer first.
  void TearDown() override { KQState::Instance().SetCallback(nullptr, 0); }
  FakeKQCallback callback_;
};

// Seven entries give five pairs: nonce is dropped for its empty value and sign for its name,
// although it holds "old". The pairs follow the map's key order, and the space in "m 1" stays
// unescaped.
TEST_F(TokenExchangeTest, SignTextLeavesOutSignAndEmptyValuesAndSignatureVerifies) {
  const std::map<std::string, std::string> params = {
      {"mchId", "m 1"}, {"appId", "a1"},    {"signType", "RSA2"}, {"timestamp", "1700000000123"},
      {"nonce", ""},    {"version", "2.0"}, {"sign", "old"}};
  const std::string text = kq::BuildSignText(params);
  EXPECT_EQ(text, "appId=a1&mchId=m 1&signType=RSA2&timestamp=1700000000123&version=2.0");
  const std::string sign = kq::BuildRequestSign(params);
  ASSERT_FALSE(sign.empty());
  EXPECT_TRUE(VerifyWithStorePublicKey(text, sign));
  EXPECT_FALSE(VerifyWithStorePublicKey(text + "x", sign));
}

// The second form is converted from the first and holds the same RSA key, so equal signatures show
// that both encodings were read alike.
TEST_F(TokenExchangeTest, KeyIsReadAsPkcs1OrPkcs8AndAnUnreadableKeySignsNothing) {
  const std::string pkcs8 = ToPkcs8(StoreKey());
  ASSERT_FALSE(pkcs8.empty());
  const std::string a = kq::RsaSha256SignBase64("abc", StoreKey());
  const std::string b = kq::RsaSha256SignBase64("abc", pkcs8);
  EXPECT_TRUE(VerifyWithStorePublicKey("abc", a));
  EXPECT_EQ(a, b);  // PKCS#1 v1.5 signatures are deterministic
  // Failure comes back as an empty string, whether the key cannot be read, is empty, or the text
  // is null.
  EXPECT_EQ(kq::RsaSha256SignBase64("abc", "not a key"), "");
  EXPECT_EQ(kq::RsaSha256SignBase64("abc", ""), "");
  EXPECT_EQ(kq::RsaSha256SignBase64(nullptr, StoreKey()), "");
}

// Unlike the signed text, the body keeps the empty nonce and carries sign. Other values are
// percent-encoded with upper-case hex, so "a/1" becomes "a%2F1", while sign keeps its "+/=" as it
// is.
TEST_F(TokenExchangeTest, BodyIsStyledJsonInKeyOrderWithEscapedValuesButSign) {
  const std::map<std::string, std::string> params = {
      {"mchId", "m 1"}, {"appId", "a/1"},   {"signType", "RSA2"}, {"timestamp", "17"},
      {"nonce", ""},    {"version", "2.0"}, {"sign", "ab+/="}};
  std::string body;
  kq::BuildRequestBody(params, body);
  EXPECT_EQ(body,
            "{\n"
            "   \"appId\" : \"a%2F1\",\n"
            "   \"mchId\" : \"m%201\",\n"
            "   \"nonce\" : \"\",\n"
            "   \"sign\" : \"ab+/=\",\n"
            "   \"signType\" : \"RSA2\",\n"
            "   \"timestamp\" : \"17\",\n"
            "   \"version\" : \"2.0\"\n"
            "}\n");
}

TEST_F(TokenExchangeTest, RequestGoesOutWithHeadersInKeyOrder) {
  testsupport::ScriptedHttpServer server(
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"});
  ScratchFolder data;
  // The folder is put back straight after the exchange, ahead of the request assertions, which
  // leave the test when they fail.
  const std::wstring saved = g_appDataFolder;
  g_appDataFolder = data.wpath();
  FILE* ini = fopen(data.file("service.ini").c_str(), "w");
  ASSERT_TRUE(ini);
  fprintf(ini, "[Hosts]\nTokenService=%s\nTokenRealm=realm.example\n", server.Url("").c_str());
  fclose(ini);
  KQState::Instance().SetToken("tok-1");
  EXPECT_FALSE(kq::ExchangeToken());  // code missing counts as 0: refused
  g_appDataFolder = saved;
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("POST /cloud-intermodal-core/api/v1/oauth/token HTTP/1.1\r\n", 0), 0u)
      << request;
  // The line breaks on both sides make the search match a whole header line, with no space after
  // the colon.
  const size_t type = request.find("\r\nContent-Type:application/json;charset:utf-8\r\n");
  const size_t realm = request.find("\r\nrealm:realm.example\r\n");
  const size_t token = request.find("\r\ntoken:tok-1\r\n");
  ASSERT_NE(type, std::string::npos) << request;
  ASSERT_NE(realm, std::string::npos) << request;
  ASSERT_NE(token, std::string::npos) << request;
  EXPECT_LT(type, realm);
  EXPECT_LT(realm, token);
  // The body's sign verifies over the unescaped values it carries.
  Json::Value body;
  ASSERT_TRUE(Json::Reader().parse(request.substr(request.find("\r\n\r\n") + 4), body));
  std::map<std::string, std::string> params;
  // The callback's fixed ids have no characters that percent-encoding changes, so the body's
  // values can go straight to BuildSignText, which skips sign itself.
  for (const auto& name : body.getMemberNames()) params[name] = body[name].asString();
  EXPECT_EQ(params["nonce"].size(), 32u);
  EXPECT_TRUE(VerifyWithStorePublicKey(kq::BuildSignText(params), params["sign"]));
  ASSERT_EQ(callback_.errors.size(), 1u);
  EXPECT_EQ(callback_.errors[0].code, 0);
}

TEST_F(TokenExchangeTest, ReplyTable) {
  struct Case {
    const char* reply;
    bool result;
    const char* userId;
    const char* userName;
    int errorCode;  // -2: no OnError
    const char* errorMessage;
  };
  // Each row starts from "old-id" and "old-name", so those values in a row mean the reply left
  // them alone. The code 10000.7 counts as 10000, while the text "10000" is reported as -1. A
  // string as data sets the id alone; an object without tobrinId empties the id and fails, yet its
  // account is still stored. Replies that do not parse fail without an OnError.
  const Case cases[] = {
      {R"({"code":10000,"data":{"tobrinId":"u1","account":"acc"}})", true, "u1", "acc", -2, ""},
      {R"({"code":10000,"data":{"tobrinId":42,"account":true}})", true, "42", "true", -2, ""},
      {R"({"code":10000.7,"data":"u2"})", true, "u2", "old-name", -2, ""},
      {R"({"code":10000,"data":{"account":"acc"}})", false, "", "acc", -2, ""},
      {R"({"code":10000,"data":[1]})", false, "old-id", "old-name", -2, ""},
      {R"({"message":"no code"})", false, "old-id", "old-name", 0, "no code"},
      {R"({"code":40001,"message":"sign error"})", false, "old-id", "old-name", 40001,
       "sign error"},
      {R"({"code":"10000","data":"u3"})", false, "old-id", "old-name", -1, ""},
      {"not json", false, "old-id", "old-name", -2, ""},
      {"{broken", false, "old-id", "old-name", -2, ""},
      {"", false, "old-id", "old-name", -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    KQState::Instance().SetUser("old-id", "old-name");
    // The callback is shared by the rows, so errors of the previous row must go before they are
    // counted.
    callback_.errors.clear();
    EXPECT_EQ(kq::ReadTokenReply(c.reply), c.result);
    EXPECT_EQ(KQState::Instance().UserId(), c.userId);
    EXPECT_EQ(KQState::Instance().UserName(), c.userName);
    if (c.errorCode == -2) {
      EXPECT_TRUE(callback_.errors.empty());
    } else {
      ASSERT_EQ(callback_.errors.size(), 1u);
      EXPECT_EQ(callback_.errors[0].code, c.errorCode);
      EXPECT_EQ(callback_.errors[0].message, c.errorMessage);
    }
  }
}

TEST_F(TokenExchangeTest, NoCallbackSendsNothing) {
  // Takes away the callback that SetUp registered, and with it the source of the ids and the key.
  KQState::Instance().SetCallback(nullptr, 0);
  testsupport::ScriptedHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
  EXPECT_FALSE(kq::ExchangeToken());
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
