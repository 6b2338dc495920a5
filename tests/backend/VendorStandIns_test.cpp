// The stand-ins of the first speech service, the speech vendor and its object storage: each
// route takes a request signed (or carrying a token) as the client makes it, and refuses one
// whose signature, token or key is wrong. Signatures here are made with OpenSSL.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/BackendServer.h"
#include "support/OddJsonNumbers.h"
#include "support/SignedRequests.h"
#include "support/gtest/BackendSuite.h"

using testsupport::BackendServer;

namespace {

std::string Encode64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters for each started group of three bytes and then a
  // terminating zero, which the extra 1 makes room for. A 32-byte digest needs 4 * 11 + 1 = 45
  // bytes.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // The returned count leaves out the terminating zero, so this cuts it off: 44 characters stay
  // for a 32-byte digest.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns the raw 32 bytes of the digest, not hex. They may contain zero bytes, so the string is
// built with an explicit size.
std::string Hmac(const std::string& key, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &size);
  return std::string(reinterpret_cast<char*>(digest), size);
}

// Percent-encodes a value for a query or a form body. Base64 needs this too: its "+" would
// otherwise be read as a space. The text from libcurl is copied first, then released with
// curl_free.
std::string Escape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  std::string out = escaped;
  curl_free(escaped);
  return out;
}

std::string Key(const char* name) { return backendtest::ServiceKeyBytes(name); }

// The result of the parse is not looked at. A member missing from the reply reads as null, which
// asString turns into "" and asInt into 0; the test of a wrong secret counts on the empty string.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// The helpers build requests as a client would, each taking the key or secret as a parameter, so
// that a test can send the same request signed well and signed badly. Token reaches server_ from a
// static method, so the server is shared by the suite and not made anew for each test.
class VendorStandInsTest : public testsupport::BackendSuite {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a server that did not start is
  // reported once with its own error.
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }

  // The first speech service: the query of the pairs with "sign" under the given key.
  static std::string SpeechApiQuery(const std::vector<std::pair<std::string, std::string>>& pairs,
                                    const std::string& key) {
    // Two strings grow side by side: text holds the plain values and is what gets signed, query
    // holds the escaped ones and is what gets sent. The pair u, "a&b" adds "u=a&b" to the first
    // and "u=a%26b" to the second. The pairs are joined in the order given, and the callers list
    // them sorted by name; changing that order changes the signature.
    std::string text, query;
    for (const auto& [name, value] : pairs) {
      text += (text.empty() ? "" : "&") + name + "=" + value;
      query += (query.empty() ? "" : "&") + name + "=" + Escape(value);
    }
    // The signature is added last and is not part of the signed text. It is the Base64 of the raw
    // digest, escaped like the other values.
    return query + "&sign=" + Escape(Encode64(Hmac(key, text)));
  }
  static std::string Basic() {
    return BackendServer::Credential("BasicUser") + ":" +
           BackendServer::Credential("BasicPassword");
  }
  static std::string StorageQuery(const std::string& method, const std::string& secret,
                                  const std::string& access) {
    // Bucket and object name are the same for each call, so a put, a get and a delete in one test
    // meet the same object. The space in the name makes the escaping matter.
    return backendtest::StorageQuery(method, "b1", "a b.pcm", secret, access);
  }
  // Asks for a token with the right client id and the given secret. A refusal carries no
  // access_token, so the result is then an empty string.
  static std::string Token(const std::string& secret) {
    return Parse(server_
                     ->Post("/oauth/2.0/token",
                            "client_id=" + Escape(Key("AAK")) + "&client_secret=" + Escape(secret) +
                                "&grant_type=client_credentials",
                            "application/x-www-form-urlencoded")
                     .body)["access_token"]
        .asString();
  }
};
TEST_F(VendorStandInsTest, SpeechServiceRoutesRefuseAWrongSignature) {
  const std::string t = std::to_string(std::time(nullptr));
  const std::string boundary = "XyZ";
  // A multipart body with one file part: a blank line parts the headers from the content, and the
  // closing boundary has two more dashes at its end. The boundary must be the one named in the
  // content type of the post.
  const std::string upload = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"a.wav\"\r\n\r\nRIFF-bytes\r\n--" +
                             boundary + "--\r\n";
  auto post = [&](const std::string& key) {
    // The "&" in the user name tells the signed text from the sent query: a server that checked
    // the signature over the escaped values would refuse this upload.
    const std::string query = SpeechApiQuery(
        {{"api", "speech2text"}, {"g", "G-1"}, {"p", "61"}, {"t", t}, {"u", "a&b"}}, key);
    return Parse(server_
                     ->Post("/api/speech/upload?" + query, upload,
                            "multipart/form-data; boundary=" + boundary)
                     .body);
  };
  auto start = [&](const std::string& key, const std::string& auth) {
    // The file id belongs to no upload, so a request that passes the checks ends in 404. The empty
    // "u" still takes part in the signature, as "u=".
    const std::string query = SpeechApiQuery({{"advanced", "1"},
                                              {"fileId", "none"},
                                              {"g", "G"},
                                              {"name", "a b.wav"},
                                              {"nodeId", "n"},
                                              {"p", "61"},
                                              {"pid", "1537"},
                                              {"sequence", "1"},
                                              {"t", t},
                                              {"u", ""}},
                                             key);
    return Parse(
        BackendServer::Fetch(server_->HttpsUrl() + "/api/speech/speech2text?" + query, auth).body);
  };
  auto status = [&](const std::string& key, const std::string& auth) {
    const std::string query = SpeechApiQuery({{"g", "G"},
                                              {"nodeId", "n"},
                                              {"p", "61"},
                                              {"sequence", "1"},
                                              {"t", t},
                                              {"taskId", "5"},
                                              {"u", ""}},
                                             key);
    return Parse(
        BackendServer::Fetch(server_->HttpsUrl() + "/api/speech/getStatus?" + query, auth).body);
  };
  const std::string key = Key("MYSK");
  // The upload needs only the signature, while the two routes below also need the user and
  // password.
  EXPECT_EQ(post(key)["status"].asString(), "success");
  EXPECT_EQ(post("wrong")["data"]["code"].asInt(), 401);
  EXPECT_EQ(start(key, Basic())["data"]["code"].asInt(), 404);  // signed well, no such file
  EXPECT_EQ(start("wrong", Basic())["data"]["code"].asInt(), 401);
  // A right signature does not make up for missing credentials: the same request with them got
  // past the checks to 404 above.
  EXPECT_EQ(start(key, "")["data"]["code"].asInt(), 401);
  // No task was started, so 404 again shows that signature and credentials were both accepted.
  EXPECT_EQ(status(key, Basic())["data"]["code"].asInt(), 404);
  EXPECT_EQ(status("wrong", Basic())["data"]["code"].asInt(), 401);
  EXPECT_EQ(status(key, "")["data"]["code"].asInt(), 401);
}

TEST_F(VendorStandInsTest, VendorRoutesRefuseAWrongTokenOrSecret) {
  const std::string token = Token(Key("ASK"));
  // Stops here without a token, since the checks with a good token below would then fail for the
  // wrong reason.
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(Token("wrong"), "");

  auto shortAudio = [&](const char* path, const std::string& withToken, int devPid) {
    Json::Value request;
    request["format"] = "pcm";
    request["rate"] = 16000;
    request["channel"] = 1;
    request["cuid"] = "test";
    request["token"] = withToken;
    request["dev_pid"] = devPid;
    // The sound is 3200 zero bytes, sent as 4268 Base64 characters; "len" gives the size before
    // the encoding.
    request["speech"] = Encode64(std::string(3200, '\0'));
    request["len"] = 3200;
    return Parse(server_->Post(path, request.toStyledString(), "application/json").body);
  };
  EXPECT_EQ(shortAudio("/server_api", token, 1537)["err_no"].asInt(), 3301);  // silence
  // One character added to a good token is enough for a refusal, so a match of its beginning does
  // not count.
  EXPECT_EQ(shortAudio("/server_api", token + "x", 1537)["err_no"].asInt(), 3302);
  EXPECT_EQ(shortAudio("/pro_api", "", 80001)["err_no"].asInt(), 3302);

  const std::string create =
      R"({"speech_url":"http://127.0.0.1/nowhere","format":"pcm","pid":80001,"rate":16000})";
  EXPECT_EQ(Parse(server_
                      ->Post("/rpc/2.0/aasr/v1/create?access_token=" + Escape(token), create,
                             "application/json")
                      .body)["error_code"]
                .asInt(),
            336203);  // a good token; the address is not one of the storage's
  EXPECT_EQ(
      Parse(server_->Post("/rpc/2.0/aasr/v1/create?access_token=bad", create, "application/json")
                .body)["error_code"]
          .asInt(),
      110);
  // An unknown task id is no error here: with a good token the reply still has its tasks_info
  // array.
  const std::string query = R"({"task_ids":["none"]})";
  EXPECT_TRUE(Parse(server_
                        ->Post("/rpc/2.0/aasr/v1/query?access_token=" + Escape(token), query,
                               "application/json")
                        .body)["tasks_info"]
                  .isArray());
  // Leaving the token out altogether gives the same code as a wrong one.
  EXPECT_EQ(
      Parse(server_->Post("/rpc/2.0/aasr/v1/query", query, "application/json").body)["error_code"]
          .asInt(),
      110);
}

TEST_F(VendorStandInsTest, StorageRoutesRefuseAWrongSignatureOrAccessKey) {
  const std::string secret = Key("YSK"), access = Key("YAK");
  // Put and delete are both sent as POST and answer with a code in the JSON body, while get
  // answers with the HTTP status. The query is appended as it comes, so it brings its own "?".
  auto code = [&](const std::string& path, const std::string& query) {
    return Parse(server_->Post(path + query, "audio", "application/octet-stream").body)["code"]
        .asInt();
  };
  EXPECT_EQ(code("/storage/v1/put", StorageQuery("PUT", "wrong", access)), 403);
  EXPECT_EQ(code("/storage/v1/put", StorageQuery("PUT", secret, "wrong")), 403);
  // Key and secret are right here, but the signature covers the method, so one made for GET does
  // not open the put route.
  EXPECT_EQ(code("/storage/v1/put", StorageQuery("GET", secret, access)), 403);  // another method
  // This put must come before the reads and deletes below, which work on the object it stores.
  EXPECT_EQ(code("/storage/v1/put", StorageQuery("PUT", secret, access)), 0);

  EXPECT_EQ(server_->Get("/storage/v1/get" + StorageQuery("GET", "wrong", access)).status, 403);
  const BackendServer::Reply got =
      server_->Get("/storage/v1/get" + StorageQuery("GET", secret, access));
  EXPECT_EQ(got.status, 200);
  // Reading the same bytes back shows that the put stored its body.
  EXPECT_EQ(got.body, "audio");

  // The refused delete must leave the object in place: the next one still finds it and answers 0,
  // and the third finds nothing and answers 404.
  EXPECT_EQ(code("/storage/v1/delete", StorageQuery("DELETE", "wrong", access)), 403);
  EXPECT_EQ(code("/storage/v1/delete", StorageQuery("DELETE", secret, access)), 0);
  EXPECT_EQ(code("/storage/v1/delete", StorageQuery("DELETE", secret, access)), 404);
}

// Odd numbers in the requests' numeric members are refused as a malformed request, never a
// server error: the short-audio route answers 3300 before it even looks at the token, and the
// task route 336003.
TEST_F(VendorStandInsTest, OddNumbersInARequestAreAMalformedRequest) {
  // The good token is for the task route in the second half; the short-audio requests carry a bad
  // one on purpose.
  const std::string token = Token(Key("ASK"));
  ASSERT_FALSE(token.empty());
  // The members as JSON texts, one of them replaced by the odd value.
  using Members = std::vector<std::pair<std::string, std::string>>;
  // Joins the members as text rather than through Json::Value, so that numbers no integer type
  // holds reach the server as written. Values are JSON texts, so strings bring their own quotes.
  // With "rate" as the odd member, the result starts {"format":"pcm","rate": followed by the odd
  // value.
  auto body = [](const Members& members, const std::string& odd, const std::string& value) {
    std::string text;
    for (const auto& [name, json] : members)
      text += (text.empty() ? "{\"" : ",\"") + name + "\":" + (name == odd ? value : json);
    return text + "}";
  };
  // Apart from the token, the request is well formed: "AAAA" decodes to three bytes, which is what
  // "len" says. A 3300 can therefore only come from the replaced member.
  const Members shortAudio = {{"format", "\"pcm\""},  {"rate", "16000"},    {"channel", "1"},
                              {"cuid", "\"t\""},      {"token", "\"bad\""}, {"dev_pid", "1537"},
                              {"speech", "\"AAAA\""}, {"len", "3"}};
  for (const char* member : {"rate", "dev_pid", "len", "channel"}) {
    for (const auto& odd : testsupport::kOddJsonNumbers) {
      SCOPED_TRACE(std::string(member) + " " + odd.name);
      const auto reply =
          server_->Post("/server_api", body(shortAudio, member, odd.json), "application/json");
      // Refusals also come with HTTP status 200; the error is in the body.
      EXPECT_EQ(reply.status, 200);
      // A number the member's type holds (-1 in the signed ones, 2^63 and more in the 64-bit
      // length) passes: the bad token is then what refuses.
      const std::string name = odd.name;
      // The "or" belongs to the branch for "len" alone. So 2^63 gives 3302 as "len" but 3300 as
      // "rate", and a negative integer the other way round.
      const bool held =
          std::string(member) == "len" ? name == "2^63" || name == "2^64+" : odd.negativeInteger;
      EXPECT_EQ(Parse(reply.body)["err_no"].asInt(), held ? 3302 : 3300);
    }
  }
  // The address alone would be refused with 336203, so getting 336003 shows that the numbers are
  // checked before it.
  const Members task = {{"speech_url", "\"http://127.0.0.1/nowhere\""},
                        {"format", "\"pcm\""},
                        {"pid", "80001"},
                        {"rate", "16000"}};
  for (const char* member : {"pid", "rate"}) {
    for (const auto& odd : testsupport::kOddJsonNumbers) {
      SCOPED_TRACE(std::string(member) + " " + odd.name);
      const auto reply = server_->Post("/rpc/2.0/aasr/v1/create?access_token=" + Escape(token),
                                       body(task, member, odd.json), "application/json");
      EXPECT_EQ(reply.status, 200);
      // Unlike on the short-audio route, no odd value passes here, negative integers included.
      EXPECT_EQ(Parse(reply.body)["error_code"].asInt(), 336003);
    }
  }
}

}  // namespace
